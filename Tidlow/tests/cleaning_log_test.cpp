// The cleaning log over a real history file and a real Trash: what it publishes, putting files back, and the
// bytes freed.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <QTimer>

#include <QSignalSpy>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CleaningRecord.h"
#include "FileTrasher.h"
#include "model/CleaningLog.h"
#include "support/ModelTestSupport.h"
#include "support/TempDir.h"

using namespace tidlow;
using namespace tidlow::test;
namespace fs = std::filesystem;

namespace {

fs::path historyFile() {
    return fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) / "Tidlow" /
           "history.json";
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
// back wait for the lock on the log's worker, never on the main thread, and finish once it is free.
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
         [](CleaningLog& log) { return !log.records().empty() && log.records()[0].name == "added while locked"; }},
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
         [](CleaningLog& log) { return !log.records().empty() && log.records()[0].putBack; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        replaceHistory({});
        const Start start = c.prepare(log, dir);
        std::atomic<bool> mainThreadAnswered = false;
        std::atomic<bool> locked = false;
        std::thread otherProgram([&] {
            const int fd = ::open((historyFile().string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ::flock(fd, LOCK_EX);
            locked = true;
            // Held until the main thread has answered an event, or for long enough to tell it never did.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!mainThreadAnswered && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::close(fd);
        });
        while (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QCoro::Task<> work = start();
        QTimer::singleShot(0, [&] { mainThreadAnswered = true; });
        EXPECT_TRUE(waitUntil([&] { return !log.isWorking(); }));
        otherProgram.join();
        EXPECT_TRUE(mainThreadAnswered);
        EXPECT_TRUE(c.done(log));
        EXPECT_EQ(log.records(), log.store().records());
    }
}
