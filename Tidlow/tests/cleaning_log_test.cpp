// The cleaning log over a real history file and a real Trash: what it publishes, putting files back, and the
// bytes freed.
#include <fstream>

#include <QSignalSpy>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CleaningRecord.h"
#include "FileTrasher.h"
#include "model/CleaningLog.h"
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
        log.store().clear();
        log.store().add(std::move(records));
        log.setRecords(log.store().records());
    }
};

} // namespace

TEST_F(CleaningLogTest, PublishesTheHistoryFileAndItsFreedBytes) {
    // The first test of the program to use the log (tests run in this order).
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
    log.putBack(gone);
    EXPECT_EQ(log.lastError(), "Couldn't put back IMG-0.jpg: the original may have been removed from the Trash, or "
                               "something else now has its place.");
    EXPECT_EQ(log.restoredCount(), restoredBefore);
    EXPECT_EQ(records.count(), 0);

    // A file still in the Trash comes back, and the message of the failure goes.
    const int64_t freedBefore = log.totalFreed();
    log.putBack(back);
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
    log.putBack(back);
    EXPECT_TRUE(log.lastError().has_value());
    EXPECT_EQ(log.restoredCount(), restoredBefore + 1);
}
