// The cleaning log over a real history file and a real Trash: what it publishes, putting files back, and the
// bytes freed.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include <QTimer>

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CleaningRecord.h"
#include "FileTrasher.h"
#include "model/CleaningLog.h"
#include "support/FileLockedByAnotherProcess.h"
#include "support/ModelTestSupport.h"
#include "support/TempDir.h"

using namespace tidlow;
using namespace tidlow::test;
namespace fs = std::filesystem;

namespace {

/// The records in the history file itself: read where no kept records lie beside it.
std::vector<CleaningRecord> recordsInTheFile() {
    TempDir elsewhere;
    fs::copy_file(historyFile(), elsewhere / "history.json");
    return CleaningHistory(elsewhere / "history.json").records();
}

CleaningRecord record(CleaningRecord::Action action, std::string name, int64_t bytes,
                      std::optional<std::string> original = std::nullopt,
                      std::optional<std::string> trash = std::nullopt) {
    return CleaningRecord(action, std::move(name), "Family", bytes, std::move(original), std::move(trash), Date::now(),
                          Uuid::random());
}

class CleaningLogTest : public ::testing::Test {
protected:
    // The one log reads the history file when it is first used: a history written before that is what it
    // publishes.
    static void SetUpTestSuite() {
        fs::create_directories(historyFile().parent_path());
        std::ofstream(historyFile())
            << R"([{"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","date":700000000.5,"action":"saved","name":"2 files",)"
            << R"("place":"/media/usb","bytes":5000,"putBack":false},)"
            << R"({"id":"7F9619FF-8B86-D011-B42D-00CF4FC964FF","date":690000000,"action":"trashed","name":"a.jpg",)"
            << R"("place":"Family","bytes":1200,"originalPath":"/x/a.jpg","trashPath":"/t/a.jpg","putBack":false}])";
    }

    CleaningLog& log = CleaningLog::shared();

    void replaceHistory(std::vector<CleaningRecord> records) {
        await(log.clear());
        await(log.add(std::move(records)));
    }
};

} // namespace

TEST_F(CleaningLogTest, PublishesTheHistoryFileAndItsFreedBytes) {
    // The first test of the program to use the log (tests run in this order). The file is read off the main
    // thread: the log is made at once, and publishes the records when they are read.
    EXPECT_TRUE(log.records().empty());
    EXPECT_TRUE(log.isWorking());
    QSignalSpy changed(&log, &CleaningLog::recordsChanged);
    ASSERT_TRUE(waitUntil([&] { return !log.isWorking(); }));
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(log.records().size(), 2u);
    EXPECT_EQ(log.records()[0].name, "2 files");
    EXPECT_EQ(log.records()[1].name, "a.jpg");
    EXPECT_EQ(log.totalFreed(), 1200);  // saved copies free nothing
    EXPECT_EQ(log.lastError(), std::nullopt);
}

TEST_F(CleaningLogTest, TotalFreedCountsEveryActionButSavingAndPutBack) {
    replaceHistory({record(CleaningRecord::Action::trashed, "t", 1),
                    record(CleaningRecord::Action::compressed, "c", 20),
                    record(CleaningRecord::Action::removedFromPhotos, "r", 300),
                    record(CleaningRecord::Action::compressedInPhotos, "p", 4000),
                    record(CleaningRecord::Action::saved, "s", 50000)});
    EXPECT_EQ(log.totalFreed(), 4321);
    replaceHistory({});
    EXPECT_TRUE(log.records().empty());
    EXPECT_EQ(log.totalFreed(), 0);
}

TEST_F(CleaningLogTest, AnEqualListIsStoredSilently) {
    replaceHistory({record(CleaningRecord::Action::trashed, "t", 1)});
    QSignalSpy changed(&log, &CleaningLog::recordsChanged);
    log.setRecords(log.store().records());
    EXPECT_EQ(changed.count(), 0);
    auto marked = log.records();
    marked[0].putBack = true;
    log.setRecords(marked);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(CleaningLogTest, PuttingBackAFailedThenASuccessfulFile) {
    TempDir dir;
    const fs::path original = dir.write("Family/IMG-1.jpg", "a photo of 22 bytes...");
    struct stat info {};
    ASSERT_EQ(::stat(original.c_str(), &info), 0);
    const MediaItem item{original, 22, MediaKind::image,
                         Date::fromUnix(info.st_mtim.tv_sec + info.st_mtim.tv_nsec / 1e9)};
    const FileTrasher::Result trashed = FileTrasher::trash({item});
    ASSERT_EQ(trashed.trashedCount, 1);
    const fs::path inTrash = trashed.inTrash.at(item.id());

    const CleaningRecord gone = record(CleaningRecord::Action::trashed, "IMG-0.jpg", 10,
                                       (dir / "Family/IMG-0.jpg").string(), (dir / "no longer in the Trash").string());
    const CleaningRecord back = record(CleaningRecord::Action::trashed, "IMG-1.jpg", 22, original.string(),
                                       inTrash.string());
    replaceHistory({gone, back});
    const int64_t restoredBefore = log.restoredCount();
    QSignalSpy restored(&log, &CleaningLog::restoredCountChanged);
    QSignalSpy records(&log, &CleaningLog::recordsChanged);

    // The copy in the Trash is gone: one message, nothing else changes.
    await(log.putBack(gone));
    EXPECT_EQ(log.lastError(), "Couldn't put back IMG-0.jpg: the original may have been removed from the Trash, or "
                               "something else now has its place.");
    EXPECT_EQ(log.restoredCount(), restoredBefore);
    EXPECT_EQ(records.count(), 0);

    // A file still in the Trash comes back, and the message of the failure goes.
    const int64_t freedBefore = log.totalFreed();
    await(log.putBack(back));
    EXPECT_TRUE(fs::exists(original));
    EXPECT_FALSE(fs::exists(inTrash));
    EXPECT_EQ(log.lastError(), std::nullopt);
    EXPECT_EQ(log.restoredCount(), restoredBefore + 1);
    EXPECT_EQ(restored.count(), 1);
    EXPECT_EQ(records.count(), 1);
    EXPECT_EQ(log.totalFreed(), freedBefore - 22);
    const auto found = std::find_if(log.records().begin(), log.records().end(),
                                    [&](const CleaningRecord& r) { return r.id == back.id; });
    ASSERT_NE(found, log.records().end());
    EXPECT_TRUE(found->putBack);

    // A second put-back of the same record is not possible.
    await(log.putBack(back));
    EXPECT_TRUE(log.lastError().has_value());
    EXPECT_EQ(log.restoredCount(), restoredBefore + 1);
}

// Another program keeps the history file locked until this one's window answers: adding records and putting
// back wait for the lock on the log's worker, never on the main thread, and finish once it is free, written to
// the file. Work done on the main thread would wait there until the lock's bounded wait ran out, and leave the
// file unwritten: the answer must come while the work is pending, and the file hold the change after.
TEST_F(CleaningLogTest, ALockedHistoryFileNeverStopsTheMainThread) {
    TempDir dir;
    /// Prepares the history, then gives what starts the work.
    using Start = std::function<QCoro::Task<>()>;
    struct Case {
        const char* what;
        std::function<Start(CleaningLog&, TempDir&)> prepare;
        std::function<bool(CleaningLog&)> done;
    };
    const Case cases[] = {
        {"adding records",
         [](CleaningLog& log, TempDir&) -> Start {
             return [&log] { return log.add({record(CleaningRecord::Action::saved, "added while locked", 1)}); };
         },
         [](CleaningLog& log) {
             const auto added = [](const std::vector<CleaningRecord>& r) {
                 return !r.empty() && r[0].name == "added while locked";
             };
             return added(log.records()) && added(recordsInTheFile());
         }},
        {"putting back",
         [](CleaningLog& log, TempDir& dir) -> Start {
             const fs::path original = dir.write("Family/locked.jpg", "photo");
             struct stat info {};
             ::stat(original.c_str(), &info);
             const MediaItem item{original, 5, MediaKind::image,
                                  Date::fromUnix(info.st_mtim.tv_sec + info.st_mtim.tv_nsec / 1e9)};
             const FileTrasher::Result trashed = FileTrasher::trash({item});
             const CleaningRecord r = record(CleaningRecord::Action::trashed, "locked.jpg", 5, original.string(),
                                             trashed.inTrash.at(item.id()).string());
             await(log.add({r}));
             return [&log, r] { return log.putBack(r); };
         },
         [](CleaningLog& log) {
             const auto putBack = [](const std::vector<CleaningRecord>& r) { return !r.empty() && r[0].putBack; };
             return putBack(log.records()) && putBack(recordsInTheFile());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        replaceHistory({});
        const Start start = c.prepare(log, dir);
        FileLockedByAnotherProcess otherProgram(historyFile().string() + ".lock");
        ASSERT_TRUE(otherProgram.holds());
        QCoro::Task<> work = start();
        std::optional<bool> answeredWhilePending;
        QTimer::singleShot(0, [&] {
            answeredWhilePending = log.isWorking() && !c.done(log);
            otherProgram.release();
        });
        EXPECT_TRUE(waitUntil([&] { return answeredWhilePending && !log.isWorking(); }));
        otherProgram.release();
        EXPECT_EQ(answeredWhilePending, true);
        EXPECT_TRUE(c.done(log));
        EXPECT_EQ(log.records(), log.store().records());
    }
}

namespace {

std::vector<fs::path> keptFiles() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(historyFile().parent_path()))
        if (entry.path().filename().string().rfind("history.json.pending-", 0) == 0) found.push_back(entry.path());
    return found;
}

/// The records' names in alphabetical order, each as often as it occurs.
std::multiset<std::string> namesIn(const std::vector<CleaningRecord>& records) {
    std::multiset<std::string> names;
    for (const CleaningRecord& r : records) names.insert(r.name);
    return names;
}

} // namespace

// The program ends while another program keeps the history locked, with a record kept in memory by an earlier
// change, one whose change waits for the lock on the worker, and one the worker has not reached: the end
// waits a bounded time, never for the lock, and all three are kept for the next start, which writes them once.
TEST_F(CleaningLogTest, EndingWhileAnotherProgramKeepsTheHistoryLockedLosesNothing) {
    replaceHistory({record(CleaningRecord::Action::saved, "before", 1)});
    FileLockedByAnotherProcess otherProgram(historyFile().string() + ".lock");
    ASSERT_TRUE(otherProgram.holds());
    await(log.add({record(CleaningRecord::Action::trashed, "kept in memory", 2)}));
    QCoro::Task<> waiting = log.add({record(CleaningRecord::Action::trashed, "waiting for the lock", 3)});
    QCoro::Task<> queued = log.add({record(CleaningRecord::Action::trashed, "not reached", 4)});
    ASSERT_TRUE(waitUntil([&] { return log.store().unsavedRecords().size() == 2; })) << "the second change waits";

    const auto started = std::chrono::steady_clock::now();
    CleaningLog::finishWriting(std::chrono::milliseconds(200));
    // Far less than one wait for the lock (each change waits that long): the end did not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, CleaningHistory::lockWait);
    const std::vector<fs::path> kept = keptFiles();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(namesIn(CleaningHistory(kept[0]).records()),
              (std::multiset<std::string>{"kept in memory", "waiting for the lock", "not reached"}));
    EXPECT_EQ(namesIn(recordsInTheFile()), std::multiset<std::string>{"before"});

    // The worker goes on until the program ends; here it ends its work while the lock is still held.
    ASSERT_TRUE(waitUntil([&] { return !log.isWorking(); }));
    otherProgram.release();
    // The next start writes the kept records, each once, and the kept file goes.
    CleaningHistory next(historyFile());
    EXPECT_TRUE(next.saveUnsaved());
    EXPECT_EQ(namesIn(recordsInTheFile()),
              (std::multiset<std::string>{"before", "kept in memory", "not reached", "waiting for the lock"}));
    EXPECT_TRUE(keptFiles().empty());
    log.store().endLockWaitsBy(std::chrono::steady_clock::time_point::max());  // for the tests that follow
}
