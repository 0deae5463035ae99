// The cleaning history: its file format, files it cannot read, ordering and the cap, and putting files back
// from the real (temporary) Trash.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CleaningHistory.h"
#include "FileTrasher.h"
#include "Log.h"
#include "platform/Trash.h"
#include "support/EnforcedFilePermissions.h"
#include "support/FileLockedByAnotherProcess.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TemporaryHome.h"

using namespace tidlow;
namespace fs = std::filesystem;
using Action = CleaningRecord::Action;
using PutBackError = CleaningHistory::PutBackError;

namespace {

using test::readFile;
using test::somethingAt;

const Uuid fixedId = *Uuid::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

/// A record dated `referenceSeconds` after 2001-01-01 UTC.
CleaningRecord record(double referenceSeconds, std::string name = "a.jpg", Action action = Action::trashed,
                      std::optional<std::string> originalPath = std::nullopt,
                      std::optional<std::string> trashPath = std::nullopt) {
    return CleaningRecord(action, std::move(name), "Family", 1234, std::move(originalPath), std::move(trashPath),
                          Date::fromReference(referenceSeconds), Uuid::random());
}

std::vector<std::string> namesOf(const std::vector<CleaningRecord>& records) {
    std::vector<std::string> names;
    for (const auto& r : records) names.push_back(r.name);
    return names;
}

/// Names of the files beside the history file that hold a broken history.
std::vector<fs::path> brokenFilesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("history.json.broken-", 0) == 0) found.push_back(entry.path());
    return found;
}

class CleaningHistoryTest : public ::testing::Test {
protected:
    test::TempDir dir;
    const fs::path file = dir / "Tidlow" / "history.json";
};

} // namespace

TEST_F(CleaningHistoryTest, FileFormatOfOneRecord) {
    CleaningHistory store(file);
    CleaningRecord full(Action::trashed, "a.jpg", "Family", 1234, "/m/Family/a.jpg", "/t/files/a.jpg",
                        Date::fromReference(722874123.5), fixedId);
    store.add({full});
    EXPECT_EQ(readFile(file),
              R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":722874123.5,"action":"trashed","name":"a.jpg",)"
              R"("place":"Family","bytes":1234,"originalPath":"/m/Family/a.jpg","trashPath":"/t/files/a.jpg",)"
              R"("putBack":false}])");

    // Absent paths leave their keys out, and come back absent.
    test::TempDir other;
    CleaningHistory bare(other / "history.json");
    const CleaningRecord saved(Action::saved, "1 file", "/home/u/Desktop", 5, std::nullopt, std::nullopt,
                               Date::fromReference(-0.25), fixedId);
    bare.add({saved});
    EXPECT_EQ(readFile(other / "history.json"),
              R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":-0.25,"action":"saved","name":"1 file",)"
              R"("place":"/home/u/Desktop","bytes":5,"putBack":false}])");
    EXPECT_EQ(CleaningHistory(other / "history.json").records(), std::vector<CleaningRecord>{saved});
}

TEST_F(CleaningHistoryTest, RecordsComeBackExactlyInAFreshStore) {
    std::vector<CleaningRecord> records;
    // Dates before 2001, the distant past and fractions; every action; texts that are not UTF-8.
    const Date dates[] = {Date::fromReference(1.0e9 + 0.125), Date::fromUnix(86400.5), Date::distantPast(),
                          Date::fromReference(-1.0e8 - 0.5), Date::fromReference(0)};
    const Action actions[] = {Action::trashed, Action::compressed, Action::removedFromPhotos,
                              Action::compressedInPhotos, Action::saved};
    for (int i = 0; i < 5; ++i) {
        CleaningRecord r(actions[i], "name " + std::to_string(i), "place \"quoted\"\n", -7 + i,
                         "/m/caf\xE9/\xFF" + std::to_string(i) + ".jpg", "/t/files/caf\xC3\xA9.jpg", dates[i],
                         Uuid::random());
        r.putBack = i % 2 == 1;
        records.push_back(r);
    }
    records[2].name = "\x80\x81";
    records[4].originalPath.reset();
    CleaningHistory(file).add(records);

    const std::string text = readFile(file);
    EXPECT_NE(text.find(R"("date":-63113904000.0)"), std::string::npos) << text;
    // A path that is not UTF-8 is shown with replacement characters and kept exactly in hexadecimal.
    EXPECT_NE(text.find("\"originalPath\":\"/m/caf\xEF\xBF\xBD/\xEF\xBF\xBD" "0.jpg\","
                        "\"originalPathBytes\":\"2f6d2f636166e92fff302e6a7067\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("trashPath":"/t/files/café.jpg")"), std::string::npos) << text;
    EXPECT_EQ(text.find("trashPathBytes"), std::string::npos);

    // Sorted newest first by the store, read back field for field.
    std::vector<CleaningRecord> expected = records;
    std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.date > b.date; });
    EXPECT_EQ(CleaningHistory(file).records(), expected);
}

TEST_F(CleaningHistoryTest, UndecodableFilesReadAsEmptyAndAreKeptAside) {
    const std::string good =
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":1.5,"action":"trashed","name":"a","place":"p",)"
        R"("bytes":1,"putBack":false)";
    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"not JSON", "history"},
        {"truncated", "[" + good + "},{\"id\":\"E621"},
        {"an object, not an array", good + "}"},
        {"an array of numbers", "[1,2]"},
        {"a record without putBack", R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":1.5,"action":"trashed","name":"a","place":"p","bytes":1}])"},
        {"bytes as text", "[" + good.substr(0, good.find("\"bytes\"")) + R"("bytes":"1","putBack":false}])"},
        {"bytes with a fraction", "[" + good.substr(0, good.find("\"bytes\"")) + R"("bytes":1.5,"putBack":false}])"},
        {"bytes with a fraction in exponent form", "[" + good.substr(0, good.find("\"bytes\"")) + R"("bytes":1.2345e3,"putBack":false}])"},
        {"bytes beyond the 64-bit range", "[" + good.substr(0, good.find("\"bytes\"")) + R"("bytes":9.3e18,"putBack":false}])"},
        {"an unknown action", "[" + good.substr(0, good.find("trashed")) + R"(Trashed","name":"a","place":"p","bytes":1,"putBack":false}])"},
        {"an id that is no UUID", R"([{"id":"1","date":1.5,"action":"trashed","name":"a","place":"p","bytes":1,"putBack":false}])"},
        {"a date as text", R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":"1.5","action":"trashed","name":"a","place":"p","bytes":1,"putBack":false}])"},
        {"a path that is a number", "[" + good + R"(,"trashPath":7}])"},
        {"a good record then a bad one", "[" + good + "}," + good + R"(,"putBack":null}])"},
        {"bytes of a path that are not hexadecimal", "[" + good + R"(,"trashPath":"x","trashPathBytes":"zz"}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(file.parent_path());
        fs::create_directories(file.parent_path());
        { std::ofstream(file, std::ios::binary) << c.content; }
        CleaningHistory store(file);
        EXPECT_TRUE(store.records().empty());
        store.add({record(100, "new")});
        EXPECT_EQ(namesOf(CleaningHistory(file).records()), std::vector<std::string>{"new"});
        const auto broken = brokenFilesIn(file.parent_path());
        ASSERT_EQ(broken.size(), 1u);
        EXPECT_EQ(readFile(broken[0]), c.content);
    }
}

TEST_F(CleaningHistoryTest, WholeBytesWrittenWithAFractionPartAreRead) {
    // Other writers of JSON may write a whole number with a fraction part or an exponent.
    struct Case {
        const char* bytes;
        int64_t expected;
    };
    const Case cases[] = {
        {"1234.0", 1234},
        {"1.234e3", 1234},
        {"1234E0", 1234},
        {"-5.0", -5},
        {"0.0", 0},
        {"-9.223372036854775808e18", std::numeric_limits<int64_t>::min()},
    };
    fs::create_directories(file.parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        { std::ofstream(file) << R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":1.5,"action":"trashed",)"
                                 R"("name":"a","place":"p","bytes":)" << c.bytes << R"(,"putBack":false}])"; }
        const auto records = CleaningHistory(file).records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].bytes, c.expected);
    }
}

TEST_F(CleaningHistoryTest, MissingFileAndUnknownKeys) {
    CleaningHistory store(file);
    EXPECT_TRUE(store.records().empty());
    store.add({record(1)});
    EXPECT_TRUE(brokenFilesIn(file.parent_path()).empty());

    // Keys a reader does not know are passed over; a null path is an absent one.
    { std::ofstream(file) << R"([{"extra":[1,{"x":2}],"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","date":3,"action":"compressed","name":"n","place":"p","bytes":-5,"originalPath":null,"putBack":true}])"; }
    const auto records = CleaningHistory(file).records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, fixedId);
    EXPECT_EQ(records[0].date, Date::fromReference(3));
    EXPECT_EQ(records[0].action, Action::compressed);
    EXPECT_EQ(records[0].bytes, -5);
    EXPECT_EQ(records[0].originalPath, std::nullopt);
    EXPECT_TRUE(records[0].putBack);
}

TEST_F(CleaningHistoryTest, BatchesAreSortedNewestFirstAheadOfOlderRecords) {
    CleaningHistory store(file);
    store.add({record(1000, "old 1"), record(2000, "old 2")});
    const double tenOClock = 36000;
    // Equal dates keep the order they had in the batch.
    store.add({record(tenOClock, "10:00"), record(tenOClock + 7200, "12:00"), record(tenOClock + 3600, "11:00 a"),
               record(tenOClock + 3600, "11:00 b")});
    store.add({});
    const std::vector<std::string> expected{"12:00", "11:00 a", "11:00 b", "10:00", "old 2", "old 1"};
    EXPECT_EQ(namesOf(store.records()), expected);
    EXPECT_EQ(namesOf(CleaningHistory(file).records()), expected);
}

TEST_F(CleaningHistoryTest, KeepsAtMostTwentyThousandRecords) {
    std::vector<CleaningRecord> existing;
    for (int i = 0; i < 19999; ++i) existing.push_back(record(1e6 - i, "old " + std::to_string(i)));
    CleaningHistory(file).add(existing);

    CleaningHistory store(file);
    store.add({record(2e6, "new 1"), record(2e6 + 2, "new 3"), record(2e6 + 1, "new 2")});
    const auto records = store.records();
    ASSERT_EQ(records.size(), CleaningHistory::limit);
    EXPECT_EQ(namesOf({records.begin(), records.begin() + 3}), (std::vector<std::string>{"new 3", "new 2", "new 1"}));
    // The two oldest of the existing ones were dropped.
    EXPECT_EQ(std::vector<CleaningRecord>(records.begin() + 3, records.end()),
              std::vector<CleaningRecord>(existing.begin(), existing.end() - 2));
    EXPECT_EQ(CleaningHistory(file).records(), records);

    // A later add to the same store writes the new record ahead of all the others just as well.
    store.add({record(3e6, "newest")});
    const auto after = store.records();
    EXPECT_EQ(namesOf({after.begin(), after.begin() + 2}), (std::vector<std::string>{"newest", "new 3"}));
    EXPECT_EQ(CleaningHistory(file).records(), after);
}

TEST_F(CleaningHistoryTest, ClearLeavesAnEmptyArray) {
    CleaningHistory store(file);
    store.add({record(1), record(2)});
    store.clear();
    EXPECT_TRUE(store.records().empty());
    EXPECT_EQ(readFile(file), "[]");
}

TEST_F(CleaningHistoryTest, UnwritableFolderIsLoggedAndTheRecordsStayInMemory) {
    fs::create_directories(file.parent_path());
    ::chmod(file.parent_path().c_str(), 0555);
    std::vector<LogLine> logged;
    setLogSink([&](const LogLine& line) { logged.push_back(line); });
    CleaningHistory store(file);
    {
        test::EnforcedFilePermissions enforced;
        EXPECT_NO_THROW(store.add({record(1, "kept")}));
    }
    setLogSink(nullptr);
    EXPECT_EQ(namesOf(store.records()), std::vector<std::string>{"kept"});
    EXPECT_FALSE(somethingAt(file));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].category, "history");
    EXPECT_EQ(logged[0].level, LogLevel::error);
    EXPECT_EQ(logged[0].message.rfind("could not save history: ", 0), 0u) << logged[0].message;
    EXPECT_NE(logged[0].message.find("Permission denied"), std::string::npos) << logged[0].message;
}

TEST_F(CleaningHistoryTest, AddsFromManyThreads) {
    CleaningHistory store(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 25; ++i) store.add({record(t * 100 + i), record(t * 100 + i + 0.5)});
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(store.records().size(), 200u);
    EXPECT_EQ(CleaningHistory(file).records().size(), 200u);
}

// A second running copy of the program writes the same file: whatever one store writes between another's
// reading and writing is kept.
TEST_F(CleaningHistoryTest, TwoStoresOnOneFileLoseNoRecords) {
    CleaningHistory mine(file);
    CleaningHistory theirs(file);
    EXPECT_TRUE(mine.records().empty());
    const CleaningRecord first = record(100, "theirs.jpg");
    const CleaningRecord second = record(200, "mine.jpg");
    theirs.add({first});
    mine.add({second});
    EXPECT_EQ(namesOf(CleaningHistory(file).records()), (std::vector<std::string>{"mine.jpg", "theirs.jpg"}));
    EXPECT_EQ(namesOf(theirs.records()), (std::vector<std::string>{"mine.jpg", "theirs.jpg"}));

    // Emptied by one of them, the history stays empty for the other: nothing comes back.
    theirs.clear();
    mine.add({record(300, "after.jpg")});
    EXPECT_EQ(namesOf(CleaningHistory(file).records()), std::vector<std::string>{"after.jpg"});
    EXPECT_EQ(namesOf(theirs.records()), std::vector<std::string>{"after.jpg"});
}

TEST_F(CleaningHistoryTest, StoresOnOneFileAddingAtOnce) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            CleaningHistory store(file);  // a store of its own, as another process has
            for (int i = 0; i < 25; ++i) store.add({record(t * 100 + i)});
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(CleaningHistory(file).records().size(), 100u);
}

// Opened as any file of others is: something that is not a regular file in its place is unreadable, never
// waited on, and is kept aside like any unreadable history.
TEST_F(CleaningHistoryTest, FifoInPlaceOfTheFileIsNotWaitedOn) {
    fs::create_directories(file.parent_path());
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    CleaningHistory store(file);
    EXPECT_TRUE(store.records().empty());
    store.add({record(100)});
    EXPECT_EQ(CleaningHistory(file).records().size(), 1u);
    EXPECT_EQ(brokenFilesIn(file.parent_path()).size(), 1u);
}

// A file far past any real history is not read: it holds valid records, yet reads as damaged.
TEST_F(CleaningHistoryTest, FilePastTheLargestSizeIsSetAsideUnread) {
    fs::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary);
        out << R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":1.5,"action":"trashed","name":"a",)"
            << R"("place":"p","bytes":1,"putBack":false,"padding":")"
            << std::string(static_cast<size_t>(CleaningHistory::largestFile), 'x') << R"("}])";
    }
    CleaningHistory store(file);
    EXPECT_TRUE(store.records().empty());
    store.add({record(100, "new")});
    EXPECT_EQ(namesOf(CleaningHistory(file).records()), std::vector<std::string>{"new"});
    EXPECT_EQ(brokenFilesIn(file.parent_path()).size(), 1u);
}

namespace {

/// Holds the history's file lock as another program would, until destroyed.
class LockHeldElsewhere {
public:
    explicit LockHeldElsewhere(const fs::path& history) {
        fs::create_directories(history.parent_path());
        fd_ = ::open((history.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    ~LockHeldElsewhere() { release(); }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

/// Runs `work` on a thread of its own while `other` holds the lock, and says whether it ended within a time
/// far past the lock's wait. Work still waiting then is let go by releasing the lock, so that a hang fails the
/// test instead of stopping the suite.
bool endsInTime(LockHeldElsewhere& other, std::function<void()> work) {
    auto done = std::async(std::launch::async, std::move(work));
    if (done.wait_for(CleaningHistory::lockWait * 15) == std::future_status::ready) {
        done.get();
        return true;
    }
    other.release();
    done.wait();  // the work must not outlive what it uses
    return false;
}

} // namespace

// Another program that keeps the lock never stops a change for long, and the records added meanwhile are
// written by the next change that gets the lock.
TEST_F(CleaningHistoryTest, LockKeptByAnotherProgramDelaysTheRecordsButLosesNone) {
    CleaningHistory store(file);
    store.add({record(100, "before")});
    LockHeldElsewhere other(file);
    test::LogCapture log;
    EXPECT_TRUE(endsInTime(other, [&] { store.add({record(200, "while locked")}); }));
    EXPECT_EQ(namesOf(store.records()), (std::vector<std::string>{"while locked", "before"}));
    EXPECT_EQ(namesOf(CleaningHistory(file).records()), std::vector<std::string>{"before"});
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back().level, LogLevel::error);
    EXPECT_EQ(log.lines().back().message.rfind("could not save history: ", 0), 0u);

    other.release();
    store.add({record(300, "after")});
    EXPECT_EQ(namesOf(CleaningHistory(file).records()),
              (std::vector<std::string>{"after", "while locked", "before"}));
}

TEST_F(CleaningHistoryTest, RecordsKeptWhileLockedAreSavedWhenAskedWithNoFurtherChange) {
    CleaningHistory store(file);
    store.add({record(100, "before")});
    LockHeldElsewhere other(file);
    EXPECT_TRUE(endsInTime(other, [&] { store.add({record(200, "while locked")}); }));
    EXPECT_TRUE(endsInTime(other, [&] { EXPECT_FALSE(store.saveUnsaved()) << "the lock is still held"; }));
    EXPECT_EQ(namesOf(CleaningHistory(file).records()), std::vector<std::string>{"before"});

    // What the program does as it quits: no next change comes to take the records along.
    other.release();
    EXPECT_TRUE(store.saveUnsaved());
    EXPECT_EQ(namesOf(CleaningHistory(file).records()), (std::vector<std::string>{"while locked", "before"}));
    EXPECT_TRUE(store.saveUnsaved()) << "nothing left to save";
}

namespace {

/// The files of records kept for the next start beside the history file.
std::vector<fs::path> keptFilesBeside(const fs::path& history) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(history.parent_path()))
        if (entry.path().filename().string().rfind(history.filename().string() + ".pending-", 0) == 0)
            found.push_back(entry.path());
    return found;
}

/// The names in the history file itself: read where no kept records lie beside it.
std::vector<std::string> namesInTheFile(const fs::path& history) {
    test::TempDir elsewhere;
    fs::copy_file(history, elsewhere / "history.json");
    return namesOf(CleaningHistory(elsewhere / "history.json").records());
}

std::vector<Uuid> idsOf(const std::vector<CleaningRecord>& records) {
    std::vector<Uuid> ids;
    for (const auto& r : records) ids.push_back(r.id);
    return ids;
}

} // namespace

// A program that ends while another program keeps the lock: a wait under way ends when it is told to, and
// the records that could not be written wait in a file of their own for the next start, which writes them.
TEST_F(CleaningHistoryTest, RecordsAProgramCouldNotWriteAsItEndedAreWrittenAtTheNextStart) {
    CleaningHistory ending(file);
    ending.add({record(100, "before")});
    test::FileLockedByAnotherProcess other(file.string() + ".lock");
    ASSERT_TRUE(other.holds());
    const CleaningRecord waiting = record(200, "waiting for the lock");
    const auto started = std::chrono::steady_clock::now();
    auto adding = std::async(std::launch::async, [&] { ending.add({waiting}); });
    // Unsaved as soon as asked, while the change still waits for the lock.
    for (int i = 0; i < 10'000 && ending.unsavedRecords().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ending.endLockWaitsBy(std::chrono::steady_clock::now());
    ASSERT_EQ(adding.wait_for(CleaningHistory::lockWait * 15), std::future_status::ready);
    // Well before the lock's own wait would have ended: the program was not kept waiting for it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, CleaningHistory::lockWait);
    EXPECT_EQ(idsOf(ending.unsavedRecords()), std::vector<Uuid>{waiting.id});

    const std::optional<fs::path> kept = ending.keepForNextStart(ending.unsavedRecords());
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(keptFilesBeside(file), std::vector<fs::path>{*kept});
    // The same format as the history, written whole.
    EXPECT_EQ(CleaningHistory(*kept).records(), std::vector<CleaningRecord>{waiting});
    EXPECT_EQ(namesInTheFile(file), std::vector<std::string>{"before"});

    // The next start: the kept records are part of the history at once, and written when the lock is free.
    CleaningHistory next(file);
    EXPECT_EQ(namesOf(next.records()), (std::vector<std::string>{"waiting for the lock", "before"}));
    EXPECT_FALSE(next.saveUnsaved()) << "the lock is still held";
    EXPECT_EQ(keptFilesBeside(file).size(), 1u) << "kept until written";
    other.release();
    EXPECT_TRUE(next.saveUnsaved());
    EXPECT_EQ(namesInTheFile(file), (std::vector<std::string>{"waiting for the lock", "before"}));
    EXPECT_TRUE(keptFilesBeside(file).empty());
}

// The records a program kept as it ended may have reached the history after all (its worker wrote them as it
// ended), or been kept twice (it ended twice before a start could write them): each is written once.
TEST_F(CleaningHistoryTest, KeptRecordsAlreadyInTheHistoryAreNotAddedAgain) {
    const CleaningRecord written = record(100, "written as it ended");
    const CleaningRecord notWritten = record(200, "not written");
    const CleaningRecord other = record(50, "older");
    struct Case {
        const char* name;
        std::vector<CleaningRecord> inHistory;
        std::vector<std::vector<CleaningRecord>> keptFiles;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"all of them written", {written, other}, {{written}}, {"written as it ended", "older"}},
        {"some written", {written, other}, {{notWritten, written}}, {"not written", "written as it ended", "older"}},
        {"none written", {other}, {{notWritten, written}}, {"not written", "written as it ended", "older"}},
        {"kept twice", {other}, {{written}, {notWritten, written}}, {"not written", "written as it ended", "older"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file.parent_path());
        CleaningHistory(file).add(c.inHistory);
        CleaningHistory ending(file);
        for (const auto& records : c.keptFiles) ASSERT_TRUE(ending.keepForNextStart(records));

        CleaningHistory next(file);
        EXPECT_EQ(namesOf(next.records()), c.expected);
        EXPECT_TRUE(next.saveUnsaved());
        EXPECT_EQ(namesInTheFile(file), c.expected);
        EXPECT_TRUE(keptFilesBeside(file).empty());
    }
}

namespace {

/// Putting back needs a real Trash: a temporary home with its own.
class PutBackTest : public CleaningHistoryTest {
public:
    /// Trashes a new file at `relative` in the media folder and records it.
    CleaningRecord trashed(const fs::path& relative, const std::string& content) {
        const fs::path original = media.write(relative, content);
        struct stat info {};
        EXPECT_EQ(::stat(original.c_str(), &info), 0);
        const MediaItem item{original, static_cast<int64_t>(content.size()), MediaKind::image,
                             Date::fromUnix(info.st_mtim.tv_sec + info.st_mtim.tv_nsec / 1e9)};
        const FileTrasher::Result result = FileTrasher::trash({item});
        EXPECT_EQ(result.trashedCount, 1);
        return CleaningRecord(Action::trashed, original.filename().string(), "Family", result.bytesFreed,
                              item.id(), result.inTrash.at(item.id()).string(), Date::now(), Uuid::random());
    }

    static fs::path infoFileOf(const fs::path& inTrash) {
        return inTrash.parent_path().parent_path() / "info" / (inTrash.filename().string() + ".trashinfo");
    }

    PutBackError::Kind failureOf(CleaningHistory& store, const Uuid& id) {
        try {
            store.putBack(id);
        } catch (const PutBackError& e) {
            return e.kind();
        }
        ADD_FAILURE() << "put back did not fail";
        return PutBackError::Kind::notPossible;
    }

    test::TemporaryHome home;
    test::TempDir media;
};

} // namespace

TEST_F(PutBackTest, TrashedFileComesBackOnce) {
    CleaningHistory store(file);
    // An odd name that is not UTF-8 also survives the trip through the history file.
    const CleaningRecord r = trashed("Family/caf\xE9 -x\n.jpg", "photo");
    store.add({r, trashed("Family/other.jpg", "other")});
    EXPECT_TRUE(r.canPutBack());

    CleaningHistory fresh(file);
    fresh.putBack(r.id);
    EXPECT_EQ(readFile(*r.originalPath), "photo");
    EXPECT_FALSE(somethingAt(*r.trashPath));
    EXPECT_FALSE(somethingAt(infoFileOf(*r.trashPath)));
    for (const auto& stored : CleaningHistory(file).records()) EXPECT_EQ(stored.putBack, stored.id == r.id);

    EXPECT_EQ(failureOf(fresh, r.id), PutBackError::Kind::notPossible);
}

TEST_F(PutBackTest, CompressedOriginalReplacesItsSmallerCopy) {
    const fs::path original = media.write("Family/big.jpg", "original bytes");
    const fs::path inTrash = moveToTrash(original);
    media.write("Family/big.jpg", "small");
    CleaningHistory store(file);
    const CleaningRecord r(Action::compressed, "big.jpg", "Family", 9, original.string(), inTrash.string(),
                           Date::now(), Uuid::random());
    store.add({r});
    EXPECT_TRUE(r.canPutBack());

    store.putBack(r.id);
    EXPECT_EQ(readFile(original), "original bytes");
    EXPECT_FALSE(somethingAt(infoFileOf(inTrash)));
    // The smaller copy went to the Trash under a name of its own.
    EXPECT_EQ(readFile(home.trash() / "files" / "big.2.jpg"), "small");
    EXPECT_TRUE(store.records()[0].putBack);
    EXPECT_TRUE(CleaningHistory(file).records()[0].putBack);
}

TEST_F(PutBackTest, OriginalFolderDeletedIsMadeAgain) {
    CleaningHistory store(file);
    const CleaningRecord r = trashed("Gone/Deeper/a.jpg", "a");
    store.add({r});
    fs::remove_all(media / "Gone");
    store.putBack(r.id);
    EXPECT_EQ(readFile(media / "Gone" / "Deeper" / "a.jpg"), "a");
}

TEST_F(PutBackTest, NotPossibleLeavesEverythingWhereItIs) {
    struct Case {
        const char* what;
        std::function<CleaningRecord(PutBackTest&)> make;
    };
    const Case cases[] = {
        {"the original path is taken",
         [](PutBackTest& t) {
             CleaningRecord r = t.trashed("Family/a.jpg", "trashed");
             t.media.write("Family/a.jpg", "newcomer");
             return r;
         }},
        {"the Trash copy is gone",
         [](PutBackTest& t) {
             CleaningRecord r = t.trashed("Family/b.jpg", "b");
             fs::remove(*r.trashPath);
             return r;
         }},
        {"a saved batch",
         [](PutBackTest& t) {
             CleaningRecord r = t.trashed("Family/c.jpg", "c");
             r.action = Action::saved;
             return r;
         }},
        {"a Photos item",
         [](PutBackTest& t) {
             CleaningRecord r = t.trashed("Family/d.jpg", "d");
             r.action = Action::removedFromPhotos;
             return r;
         }},
        // The Trash was emptied, and a later file took the same name there: it must not go to this record's
        // place.
        {"the name in the Trash now holds another file",
         [](PutBackTest& t) {
             CleaningRecord r = t.trashed("Family/f.jpg", "f");
             fs::remove(*r.trashPath);
             fs::remove(infoFileOf(*r.trashPath));
             const CleaningRecord later = t.trashed("Work/f.jpg", "someone else's");
             EXPECT_EQ(later.trashPath, r.trashPath);
             return r;
         }},
        {"the entry lost its .trashinfo",
         [](PutBackTest& t) {
             CleaningRecord r = t.trashed("Family/g.jpg", "g");
             fs::remove(infoFileOf(*r.trashPath));
             return r;
         }},
        {"no Trash path",
         [](PutBackTest& t) {
             CleaningRecord r = t.trashed("Family/e.jpg", "e");
             r.trashPath.reset();
             return r;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CleaningHistory store(file);
        const CleaningRecord r = c.make(*this);
        store.add({r});
        const std::string originalBefore = somethingAt(*r.originalPath) ? readFile(*r.originalPath) : "";
        EXPECT_FALSE(r.canPutBack());
        EXPECT_EQ(failureOf(store, r.id), PutBackError::Kind::notPossible);
        EXPECT_EQ(somethingAt(*r.originalPath) ? readFile(*r.originalPath) : "", originalBefore);
        if (r.trashPath && somethingAt(*r.trashPath) && std::string(c.what) != "the entry lost its .trashinfo") {
            EXPECT_TRUE(somethingAt(infoFileOf(*r.trashPath)));
        }
        EXPECT_FALSE(store.records()[0].putBack);
    }
    CleaningHistory store(file);
    EXPECT_EQ(failureOf(store, Uuid::random()), PutBackError::Kind::notPossible);
}

TEST_F(PutBackTest, FailedMoveIsReportedWithTheSystemsText) {
    // The original's folder cannot be made again: a file took the place of one of its folders.
    CleaningHistory store(file);
    const CleaningRecord r = trashed("Family/Sub/a.jpg", "a");
    store.add({r});
    fs::remove_all(media / "Family");
    media.write("Family", "a file now");
    try {
        store.putBack(r.id);
        FAIL() << "no error";
    } catch (const PutBackError& e) {
        EXPECT_EQ(e.kind(), PutBackError::Kind::moveFailed);
        EXPECT_EQ(e.systemDescription(), "Not a directory");
    }
    EXPECT_TRUE(somethingAt(*r.trashPath));
    EXPECT_FALSE(store.records()[0].putBack);
    EXPECT_FALSE(CleaningHistory(file).records()[0].putBack);
}

TEST_F(PutBackTest, LockKeptByAnotherProgramMovesNothing) {
    CleaningHistory store(file);
    const CleaningRecord r = trashed("Family/a.jpg", "a");
    store.add({r});
    LockHeldElsewhere other(file);
    PutBackError::Kind kind = PutBackError::Kind::notPossible;
    EXPECT_TRUE(endsInTime(other, [&] { kind = failureOf(store, r.id); }));
    EXPECT_EQ(kind, PutBackError::Kind::moveFailed);
    EXPECT_TRUE(somethingAt(*r.trashPath));
    EXPECT_FALSE(somethingAt(*r.originalPath));
    other.release();
    store.putBack(r.id);
    EXPECT_EQ(readFile(*r.originalPath), "a");
}

// The original cannot come back (here its Trash entry is a folder that may not be moved to another folder):
// the compressed copy that already went to the Trash returns to its place, so the place is never empty.
TEST_F(PutBackTest, CompressedCopyReturnsWhenTheOriginalCannot) {
    const fs::path original = media / "Family" / "clip";
    fs::create_directories(original);
    media.write("Family/clip/part", "original bytes");
    const fs::path inTrash = moveToTrash(original);
    media.write("Family/clip", "small");
    CleaningHistory store(file);
    const CleaningRecord r(Action::compressed, "clip", "Family", 9, original.string(), inTrash.string(),
                           Date::now(), Uuid::random());
    store.add({r});
    ASSERT_TRUE(r.canPutBack());

    ::chmod(inTrash.c_str(), 0555);
    PutBackError::Kind kind = PutBackError::Kind::notPossible;
    {
        test::EnforcedFilePermissions enforced;
        kind = failureOf(store, r.id);
    }
    ::chmod(inTrash.c_str(), 0755);
    EXPECT_EQ(kind, PutBackError::Kind::moveFailed);
    EXPECT_EQ(readFile(original), "small");
    EXPECT_EQ(readFile(inTrash / "part"), "original bytes");
    EXPECT_FALSE(somethingAt(home.trash() / "files" / "clip.2"));
    EXPECT_FALSE(store.records()[0].putBack);
    // The record still offers to put back, and does once the move can be made.
    EXPECT_TRUE(store.records()[0].canPutBack());
    store.putBack(r.id);
    EXPECT_EQ(readFile(original / "part"), "original bytes");
}
