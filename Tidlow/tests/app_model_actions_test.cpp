// Moving to the Trash and compressing through the model, on real folders, a real Trash and the real history
// file: what is moved or replaced, what is recorded, the messages, and what files that changed since the scan,
// a Trash that refuses files, a video that cannot be read, a scan running meanwhile and the Photos library do.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <gtest/gtest.h>

#include "CleaningRecord.h"
#include "TemporaryFile.h"
#include "Uuid.h"
#include "model/AppModel.h"
#include "model/CleaningLog.h"
#include "model/Formatting.h"
#include "photos/PhotosSourceError.h"
#include "support/ModelTestSupport.h"
#include "support/PoolFilePermissions.h"
#include "support/ScriptedPhotosSource.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"

using namespace tidlow;
using namespace tidlow::test;
namespace fs = std::filesystem;

namespace {

using Action = CleaningRecord::Action;

fs::path trashFolder() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash"; }

/// The names of everything in the Trash's files folder.
std::set<std::string> namesInTrash() {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(trashFolder() / "files", ignored))
        names.insert(entry.path().filename().string());
    return names;
}

/// Hidden temporary siblings that compression may leave behind.
std::vector<fs::path> temporaryFilesUnder(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".tidlow-")) found.push_back(entry.path());
    return found;
}

std::vector<std::string> describeAll(const std::vector<Phase>& phases) {
    std::vector<std::string> out;
    for (const Phase& phase : phases) out.push_back(describe(phase));
    return out;
}

const std::vector<CleaningRecord>& history() { return CleaningLog::shared().records(); }

class ActionsTest : public ::testing::Test {
protected:
    TempDir dir;

    void SetUp() override {
        await(CleaningLog::shared().clear());
        std::error_code ignored;
        fs::remove_all(trashFolder(), ignored);
    }

    fs::path file(const fs::path& relative, std::string_view bytes, double modified = 1'000'000) {
        const fs::path path = dir.write(relative, bytes);
        setModified(path, modified);
        return path;
    }

    /// The model, scanned over `folder` of the temporary folder, on the Large & old tab (nothing selected).
    void scanFolder(AppModel& model, const fs::path& folder) {
        model.setSource(Source::folder(dir / folder));
        model.setTab(Tab::large);
        await(model.scan());
        ASSERT_EQ(model.phase(), Phase::ready()) << describe(model.phase());
    }

    /// The id of the listed entry of that name.
    static std::string idOf(const AppModel& model, const std::string& name) {
        for (const Entry& entry : model.allEntries())
            if (entry.name == name) return entry.id;
        ADD_FAILURE() << "no entry " << name;
        return {};
    }
    static void select(AppModel& model, const std::vector<std::string>& names) {
        std::set<std::string> ids;
        for (const std::string& name : names) ids.insert(idOf(model, name));
        model.setSelection(ids);
    }
    static std::set<std::string> listedNames(const AppModel& model) {
        std::set<std::string> names;
        for (const Entry& entry : model.allEntries()) names.insert(entry.name);
        return names;
    }
};

// The published history is the store's own list, read back after each action.
void expectHistoryPublished() { EXPECT_EQ(CleaningLog::shared().records(), CleaningLog::shared().store().records()); }

} // namespace

TEST_F(ActionsTest, EmptySelectionOrNothingCompressibleChangesNothing) {
    file("Chats/chatA/voice.opus", "opus bytes");
    file("Chats/chatA/doc.pdf", "pdf bytes");
    AppModel model;
    scanFolder(model, "Chats");
    PhaseRecorder phases(model);

    await(model.trashSelected());
    await(model.compressSelected());
    // Voice notes and documents cannot be compressed: the action does not even start.
    select(model, {"voice.opus", "doc.pdf"});
    await(model.compressSelected());

    EXPECT_TRUE(phases.phases().empty());
    EXPECT_EQ(model.lastResult(), std::nullopt);
    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(fs::exists(dir / "Chats/chatA/voice.opus"));
    EXPECT_TRUE(namesInTrash().empty());
}

TEST_F(ActionsTest, TrashMovesRecordsAndRescansKeepingTheMessage) {
    file("Backup/chatA/a.jpg", "aaaaa");
    file("Backup/chatA/keep.jpg", "keep me");
    file("Backup/top.mp4", "top video bytes");
    AppModel model;
    scanFolder(model, "Backup");
    select(model, {"a.jpg", "top.mp4"});
    const std::string aPath = idOf(model, "a.jpg");
    const std::string topPath = idOf(model, "top.mp4");

    std::optional<std::string> messageWhenRecorded = "not recorded";
    QObject::connect(&CleaningLog::shared(), &CleaningLog::recordsChanged, &model,
                     [&] { messageWhenRecorded = model.lastResult(); });
    PhaseRecorder phases(model);
    await(model.trashSelected());

    EXPECT_EQ(describeAll(phases.phases()),
              (std::vector<std::string>{"working(Moving 2 items to the Trash…)", "working(Looking through Backup…)",
                                        "ready"}));
    EXPECT_EQ(model.lastResult(), "Moved 2 files to the Trash, freeing 20 bytes once you empty it.");
    // The records reach the history before the message is shown.
    EXPECT_EQ(messageWhenRecorded, std::nullopt);

    // The lists come from the new scan: the trashed files are gone, the one kept is still there.
    EXPECT_EQ(listedNames(model), (std::set<std::string>{"keep.jpg"}));
    EXPECT_TRUE(model.selection().empty());

    ASSERT_EQ(history().size(), 2u);
    expectHistoryPublished();
    std::map<std::string, CleaningRecord> byName;
    for (const CleaningRecord& record : history()) byName.emplace(record.name, record);
    const CleaningRecord& a = byName.at("a.jpg");
    EXPECT_EQ(a.action, Action::trashed);
    EXPECT_EQ(a.place, "chatA");
    EXPECT_EQ(a.bytes, 5);
    EXPECT_EQ(a.originalPath, aPath);
    EXPECT_FALSE(a.putBack);
    const CleaningRecord& top = byName.at("top.mp4");
    EXPECT_EQ(top.place, "/");
    EXPECT_EQ(top.originalPath, topPath);
    // Each file is in the Trash where its record says, so it can be put back.
    for (const CleaningRecord& record : history()) {
        ASSERT_TRUE(record.trashPath);
        EXPECT_TRUE(fs::exists(*record.trashPath)) << *record.trashPath;
        EXPECT_FALSE(fs::exists(*record.originalPath));
        EXPECT_TRUE(record.canPutBack());
    }
    EXPECT_EQ(readBytes(*a.trashPath), "aaaaa");
}

// Files that changed on disk between the scan and the action: what is moved, what is counted, what recorded.
TEST_F(ActionsTest, TrashOfFilesChangedSinceTheScan) {
    struct Case {
        const char* name;
        std::vector<std::string> selected;
        std::function<void(const fs::path& folder)> change;  // done after the scan
        std::string message;
        std::set<std::string> recorded;    // names of the trashed records
        std::set<std::string> inTrash;     // names now in the Trash
        std::set<std::string> stillThere;  // relative paths of files that must be where they were
    };
    const std::vector<Case> cases{
        // One file: the count is written plainly and the noun stays plural.
        {"OneFile", {"a.jpg"}, [](const fs::path&) {},
         "Moved 1 files to the Trash, freeing 5 bytes once you empty it.", {"a.jpg"}, {"a.jpg"}, {"chat/b.mp4"}},
        {"OneDeleted", {"a.jpg", "b.mp4"}, [](const fs::path& folder) { fs::remove(folder / "chat/b.mp4"); },
         "Moved 1 files to the Trash, freeing 5 bytes once you empty it. 1 could not be moved.", {"a.jpg"},
         {"a.jpg"}, {}},
        // Renamed files are not found under their old names: nothing moves, nothing is recorded.
        {"AllRenamed", {"a.jpg", "b.mp4"},
         [](const fs::path& folder) {
             fs::rename(folder / "chat/a.jpg", folder / "chat/a-renamed.jpg");
             fs::rename(folder / "chat/b.mp4", folder / "chat/b-renamed.mp4");
         },
         "Moved 0 files to the Trash, freeing Zero KB once you empty it. 2 could not be moved.", {}, {},
         {"chat/a-renamed.jpg", "chat/b-renamed.mp4"}},
        // Content written since the scan is not what the user chose to remove: it stays, and the message
        // says so; the other files are still moved.
        {"Rewritten", {"a.jpg", "b.mp4"},
         [](const fs::path& folder) {
             std::ofstream(folder / "chat/a.jpg", std::ios::trunc) << "a different, longer file";
         },
         "Moved 1 files to the Trash, freeing 10 bytes once you empty it. 1 changed since the scan and stayed in "
         "place.",
         {"b.mp4"}, {"b.mp4"}, {"chat/a.jpg"}},
        {"SameSizeNewDate", {"a.jpg"},
         [](const fs::path& folder) {
             std::ofstream(folder / "chat/a.jpg", std::ios::trunc) << "AAAAA";
             setModified(folder / "chat/a.jpg", 2'000'000);
         },
         "Moved 0 files to the Trash, freeing Zero KB once you empty it. 1 changed since the scan and stayed in "
         "place.",
         {}, {}, {"chat/a.jpg"}},
        // The chat's folder went, with everything in it: nothing to move, nothing recorded.
        {"FolderGone", {"a.jpg", "b.mp4"}, [](const fs::path& folder) { fs::remove_all(folder / "chat"); },
         "Moved 0 files to the Trash, freeing Zero KB once you empty it. 2 could not be moved.", {}, {}, {}},
        // The chat's folder was replaced by a link to another folder whose files have the same names, sizes and
        // dates: those are other files, and they stay.
        {"FolderReplacedByALink", {"a.jpg"},
         [](const fs::path& folder) {
             fs::create_directories(folder / "elsewhere");
             std::ofstream(folder / "elsewhere/a.jpg") << "aaaaa";
             fs::last_write_time(folder / "elsewhere/a.jpg", fs::last_write_time(folder / "chat/a.jpg"));
             fs::remove_all(folder / "chat");
             fs::create_directory_symlink(folder / "elsewhere", folder / "chat");
         },
         "Moved 0 files to the Trash, freeing Zero KB once you empty it. 1 changed since the scan and stayed in "
         "place.",
         {}, {}, {"elsewhere/a.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const fs::path folder = dir / c.name;
        file(fs::path(c.name) / "chat/a.jpg", "aaaaa");
        file(fs::path(c.name) / "chat/b.mp4", "bbbbbbbbbb");
        AppModel model;
        scanFolder(model, c.name);
        select(model, c.selected);
        c.change(folder);

        await(model.trashSelected());

        EXPECT_EQ(model.lastResult(), c.message);
        EXPECT_EQ(model.phase(), Phase::ready());
        std::set<std::string> recorded;
        for (const CleaningRecord& record : history()) recorded.insert(record.name);
        EXPECT_EQ(recorded, c.recorded);
        expectHistoryPublished();
        EXPECT_EQ(namesInTrash(), c.inTrash);
        for (const std::string& relative : c.stillThere) EXPECT_TRUE(fs::exists(folder / relative)) << relative;
    }
}

// The extra copies of a duplicate group go only while the copy that stays is still what the scan saw: with
// the keeper deleted or rewritten since, an extra is the last copy of the photo and stays, reported as a
// changed file. A group selected whole goes whole: no copy of it was to stay.
TEST_F(ActionsTest, ExtraCopiesStayWhenTheirKeeperChangedSinceTheScan) {
    struct Case {
        const char* name;
        bool wholeGroup;  // the keeper is selected too
        std::function<void(const fs::path& keeper)> change;  // done after the scan
        std::string message;
        std::set<std::string> inTrash;
    };
    const std::vector<Case> cases{
        {"KeeperUntouched", false, [](const fs::path&) {},
         "Moved 2 files to the Trash, freeing 44 bytes once you empty it.", {"extra-1.jpg", "extra-2.jpg"}},
        {"KeeperDeleted", false, [](const fs::path& keeper) { fs::remove(keeper); },
         "Moved 0 files to the Trash, freeing Zero KB once you empty it. 2 changed since the scan and stayed in "
         "place.", {}},
        {"KeeperRewritten", false, [](const fs::path& keeper) {
             std::ofstream(keeper, std::ios::trunc) << "an edited photo";
         },
         "Moved 0 files to the Trash, freeing Zero KB once you empty it. 2 changed since the scan and stayed in "
         "place.", {}},
        {"WholeGroupSelected", true, [](const fs::path&) {},
         "Moved 3 files to the Trash, freeing 66 bytes once you empty it.",
         {"keeper.jpg", "extra-1.jpg", "extra-2.jpg"}},
        // The rewritten keeper is no longer what the user chose; the copies of the chosen content still go.
        {"WholeGroupSelectedKeeperRewritten", true, [](const fs::path& keeper) {
             std::ofstream(keeper, std::ios::trunc) << "an edited photo";
         },
         "Moved 2 files to the Trash, freeing 44 bytes once you empty it. 1 changed since the scan and stayed in "
         "place.", {"extra-1.jpg", "extra-2.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const fs::path keeper = file(fs::path(c.name) / "chat-a/keeper.jpg", "the only holiday photo", 1'000'000);
        file(fs::path(c.name) / "chat-b/extra-1.jpg", "the only holiday photo", 2'000'000);
        file(fs::path(c.name) / "chat-c/extra-2.jpg", "the only holiday photo", 3'000'000);
        AppModel model;
        scanFolder(model, c.name);
        ASSERT_EQ(model.duplicateSections().size(), 1u);
        ASSERT_EQ(model.duplicateSections()[0].keeper.name, "keeper.jpg");
        if (c.wholeGroup) select(model, {"keeper.jpg", "extra-1.jpg", "extra-2.jpg"});
        else model.selectAllExtraCopies();
        ASSERT_EQ(model.selection().size(), c.wholeGroup ? 3u : 2u);
        c.change(keeper);

        await(model.trashSelected());

        EXPECT_EQ(model.lastResult(), c.message);
        EXPECT_EQ(namesInTrash(), c.inTrash);
        for (const char* extra : {"chat-b/extra-1.jpg", "chat-c/extra-2.jpg"})
            EXPECT_EQ(fs::exists(dir / c.name / extra), c.inTrash.empty()) << extra;
    }
}

TEST_F(ActionsTest, TrashThatRefusesFilesLeavesThemInPlace) {
    file("Refused/chat/a.jpg", "aaaaa");
    file("Refused/chat/b.jpg", "bbbbbb");
    AppModel model;
    scanFolder(model, "Refused");
    select(model, {"a.jpg", "b.jpg"});
    fs::create_directories(trashFolder() / "files");
    fs::create_directories(trashFolder() / "info");
    fs::permissions(trashFolder() / "files", fs::perms::owner_read | fs::perms::owner_exec);
    {
        PoolFilePermissions enforced;
        await(model.trashSelected());
    }
    fs::permissions(trashFolder() / "files", fs::perms::owner_all);

    EXPECT_EQ(model.lastResult(),
              "Moved 0 files to the Trash, freeing Zero KB once you empty it. 2 could not be moved.");
    EXPECT_TRUE(history().empty());
    EXPECT_EQ(readBytes(dir / "Refused/chat/a.jpg"), "aaaaa");
    EXPECT_EQ(readBytes(dir / "Refused/chat/b.jpg"), "bbbbbb");
    EXPECT_EQ(listedNames(model), (std::set<std::string>{"a.jpg", "b.jpg"}));
}

// A scan that publishes while the action runs replaces the selection (on the Duplicates tab it selects the
// extra copies): the action still moves exactly what was selected when it started.
TEST_F(ActionsTest, TrashStartedWhileAScanRunsMovesWhatWasSelected) {
    file("Busy/chat/original.jpg", "same bytes", 100);
    file("Busy/chat/copy.jpg", "same bytes", 200);
    file("Busy/chat/chosen.mp4", "chosen video");
    AppModel model;
    model.setSource(Source::folder(dir / "Busy"));
    await(model.scan());
    ASSERT_EQ(model.tab(), Tab::duplicates);
    const std::string chosen = idOf(model, "chosen.mp4");

    QCoro::Task<> running = model.scan();  // runs on while the action starts
    model.setSelection({chosen});
    await(model.trashSelected());
    await(std::move(running));

    EXPECT_EQ(model.lastResult(), "Moved 1 files to the Trash, freeing 12 bytes once you empty it.");
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].originalPath, chosen);
    EXPECT_EQ(namesInTrash(), (std::set<std::string>{"chosen.mp4"}));
    EXPECT_TRUE(fs::exists(dir / "Busy/chat/original.jpg"));
    EXPECT_TRUE(fs::exists(dir / "Busy/chat/copy.jpg"));
    EXPECT_EQ(model.phase(), Phase::ready());
}

// Two photos that shrink (one resized, one only re-encoded), one in a format that cannot be compressed and a
// video that cannot be read: the batch goes on past the failures, each replacement is recorded the moment it
// is made, and nothing is lost.
TEST_F(ActionsTest, CompressionReplacesWhatShrinksAndSkipsTheRest) {
    const fs::path folder = dir / "Media/chat";
    fs::create_directories(folder);
    drawPhoto(folder / "big.jpg", {3000, 2000});
    drawPhoto(folder / "small.jpg", {1200, 900});
    file("Media/chat/sticker.gif", "GIF89a sticker");
    file("Media/chat/broken.mp4", std::string(4096, 'x'));  // no movie inside
    file("Media/chat/voice.opus", "voice");
    setModified(folder / "big.jpg", 1'500'000.25);
    const std::map<std::string, std::string> originals{{"big.jpg", readBytes(folder / "big.jpg")},
                                                       {"small.jpg", readBytes(folder / "small.jpg")}};
    AppModel model;
    scanFolder(model, "Media");
    select(model, {"big.jpg", "small.jpg", "sticker.gif", "broken.mp4", "voice.opus"});
    const std::vector<Entry> selected = model.selectedEntries();

    // What the history holds when each file's turn comes.
    std::vector<size_t> recordsAtEachFile;
    PhaseRecorder phases(model);
    QObject::connect(&model, &AppModel::phaseChanged, &model, [&] {
        const std::string& text = model.phase().text();
        if (text.starts_with("Compressing ") && text.find(" of ") != std::string::npos)
            recordsAtEachFile.push_back(CleaningLog::shared().store().records().size());
    });
    await(model.compressSelected());

    // The voice note is not counted anywhere; the others are compressed in list order, and the history
    // already holds every photo replaced before a file's turn.
    std::vector<std::string> expected{"working(Compressing 4 photos and videos…)"};
    std::vector<size_t> expectedRecords;
    size_t replacedBefore = 0;
    for (const Entry& entry : selected) {
        if (entry.kind != MediaKind::image && entry.kind != MediaKind::video) continue;
        expected.push_back("working(Compressing " + std::to_string(expected.size()) + " of 4: " + entry.name + ")");
        expectedRecords.push_back(replacedBefore);
        if (originals.contains(entry.name)) ++replacedBefore;
    }
    expected.push_back("working(Looking through Media…)");
    expected.push_back("ready");
    EXPECT_EQ(describeAll(phases.phases()), expected);
    EXPECT_EQ(recordsAtEachFile, expectedRecords);

    ASSERT_EQ(history().size(), 2u);
    expectHistoryPublished();
    int64_t totalSaved = 0;
    for (const CleaningRecord& record : history()) {
        SCOPED_TRACE(record.name);
        ASSERT_TRUE(originals.contains(record.name));
        const fs::path path = folder / record.name;
        EXPECT_EQ(record.action, Action::compressed);
        EXPECT_EQ(record.place, "chat");
        EXPECT_EQ(record.originalPath, (fs::canonical(folder) / record.name).string());
        const std::string& original = originals.at(record.name);
        const auto saved = static_cast<int64_t>(original.size()) - static_cast<int64_t>(fs::file_size(path));
        EXPECT_GT(saved, 0);
        EXPECT_EQ(record.bytes, saved);
        totalSaved += saved;
        // The original is in the Trash, whole, where the record says, so it can be put back.
        ASSERT_TRUE(record.trashPath);
        EXPECT_EQ(readBytes(*record.trashPath), original);
        EXPECT_TRUE(record.canPutBack());
    }
    // The smaller copy keeps the date of the file it replaced.
    EXPECT_EQ(fs::last_write_time(folder / "big.jpg"),
              fs::last_write_time(fs::path(*history()[history()[0].name == "big.jpg" ? 0 : 1].trashPath)));

    EXPECT_EQ(model.lastResult(), "Compressed 2 files, saving " + formatBytes(totalSaved) +
                                      " once you empty the Trash (originals are there). 2 were already small or "
                                      "couldn't be compressed.");
    EXPECT_EQ(readBytes(folder / "sticker.gif"), "GIF89a sticker");
    EXPECT_EQ(readBytes(folder / "broken.mp4"), std::string(4096, 'x'));
    EXPECT_TRUE(fs::exists(folder / "voice.opus"));
    EXPECT_TRUE(temporaryFilesUnder(dir.path()).empty());
}

// Of three photos, one is compressed, one was deleted and one rewritten with other content since the scan:
// those two are left as they are (measured against its old size the saving would be wrong, and the copy
// would get the old file's date) and count as skipped.
TEST_F(ActionsTest, CompressionLeavesFilesChangedSinceTheScanAlone) {
    const fs::path folder = dir / "Changed/chat";
    fs::create_directories(folder);
    drawPhoto(folder / "kept.jpg", {1200, 900});
    drawPhoto(folder / "rewritten.jpg", {3000, 2000});
    drawPhoto(folder / "deleted.jpg", {1200, 900});
    const std::string keptOriginal = readBytes(folder / "kept.jpg");
    AppModel model;
    scanFolder(model, "Changed");
    select(model, {"kept.jpg", "rewritten.jpg", "deleted.jpg"});
    drawPhoto(folder / "rewritten.jpg", {2500, 1500});
    setModified(folder / "rewritten.jpg", 2'000'000);
    const std::string rewritten = readBytes(folder / "rewritten.jpg");
    fs::remove(folder / "deleted.jpg");

    await(model.compressSelected());

    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].name, "kept.jpg");
    const int64_t saved = static_cast<int64_t>(keptOriginal.size() - fs::file_size(folder / "kept.jpg"));
    EXPECT_EQ(history()[0].bytes, saved);
    EXPECT_EQ(model.lastResult(), "Compressed 1 files, saving " + formatBytes(saved) +
                                      " once you empty the Trash (originals are there). 2 were already small or "
                                      "couldn't be compressed.");
    EXPECT_EQ(readBytes(folder / "rewritten.jpg"), rewritten);
    EXPECT_EQ(namesInTrash(), (std::set<std::string>{"kept.jpg"}));
    EXPECT_TRUE(temporaryFilesUnder(dir.path()).empty());
}

// A chat folder replaced by a link to another folder, whose photo has the same name, size and date, leads to
// a photo the user never chose: it is not replaced.
TEST_F(ActionsTest, CompressionLeavesAPhotoReachedThroughALinkAlone) {
    const fs::path base = dir / "Linked";
    fs::create_directories(base / "chat");
    drawPhoto(base / "chat/photo.jpg", {3000, 2000});
    AppModel model;
    scanFolder(model, "Linked");
    select(model, {"photo.jpg"});
    fs::create_directories(base / "elsewhere");
    fs::copy_file(base / "chat/photo.jpg", base / "elsewhere/photo.jpg");
    fs::last_write_time(base / "elsewhere/photo.jpg", fs::last_write_time(base / "chat/photo.jpg"));
    const std::string other = readBytes(base / "elsewhere/photo.jpg");
    fs::remove_all(base / "chat");
    fs::create_directory_symlink(base / "elsewhere", base / "chat");

    await(model.compressSelected());

    EXPECT_TRUE(history().empty());
    EXPECT_EQ(readBytes(base / "elsewhere/photo.jpg"), other);
    EXPECT_TRUE(namesInTrash().empty());
}

// A run killed while it compressed left its hidden copy beside the original; a later compression run takes
// it away, while the copy that a live run still writes and the user's look-alike names stay.
TEST_F(ActionsTest, CompressionRunRemovesCopiesLeftByADeadRun) {
    const fs::path folder = dir / "Swept/chat";
    fs::create_directories(folder);
    drawPhoto(folder / "photo.jpg", {1200, 900});
    AppModel model;
    scanFolder(model, "Swept");
    select(model, {"photo.jpg"});
    const fs::path abandoned = dir.write("Swept/chat/.tidlow-" + makeUuidString() + ".mp4", "half a movie");
    const TemporaryFile live(folder, ".mp4");
    const fs::path notes = dir.write("Swept/chat/.tidlow-notes", "mine");

    await(model.compressSelected());

    ASSERT_EQ(history().size(), 1u);
    EXPECT_FALSE(somethingAt(abandoned));
    EXPECT_TRUE(fs::exists(live.path()));
    EXPECT_EQ(readBytes(notes), "mine");
}

class PhotosActionsTest : public ActionsTest {
protected:
    std::shared_ptr<ScriptedPhotosSource> library = std::make_shared<ScriptedPhotosSource>();

    void SetUp() override {
        ActionsTest::SetUp();
        library->items = {
            {"id-1", "IMG_1.jpg", 1000, MediaKind::image, Date::fromUnix(1000)},
            {"id-2", "IMG_2.jpg", 2500, MediaKind::image, Date::fromUnix(2000)},
            {"id-3", "VID_3.mp4", 40000, MediaKind::video, Date::fromUnix(3000)},
            {"id-4", "AUD_4.m4a", 700, MediaKind::audio, Date::fromUnix(4000)},
        };
    }
    void scanLibrary(AppModel& model) {
        model.setSource(Source::photos());
        model.setTab(Tab::large);
        await(model.scan());
        ASSERT_EQ(model.phase(), Phase::ready()) << describe(model.phase());
    }
    static std::vector<std::string> identifiers(const std::vector<PhotoItem>& items) {
        std::vector<std::string> ids;
        for (const PhotoItem& item : items) ids.push_back(item.localIdentifier);
        return ids;
    }
};

TEST_F(PhotosActionsTest, RemovalDeletesTheItemsRecordsEachAndRescans) {
    AppModel model(nullptr, library);
    scanLibrary(model);
    model.setSelection({"id-1", "id-2", "id-3"});
    PhaseRecorder phases(model);

    await(model.trashSelected());

    ASSERT_EQ(library->deleteCalls.size(), 1u);
    EXPECT_EQ(identifiers(library->deleteCalls[0]), (std::vector<std::string>{"id-1", "id-2", "id-3"}));
    EXPECT_EQ(model.lastResult(),
              "Removed 3 items from Pictures (" + formatBytes(43500) + "). They are in the Trash, from where you can restore them.");
    EXPECT_EQ(describeAll(phases.phases()),
              (std::vector<std::string>{"working(Moving 3 items to the Trash…)",
                                        "working(Looking through WhatsApp in Pictures…)",
                                        "working(Comparing 4 photos and videos…)", "ready"}));
    EXPECT_EQ(library->scans, 2);
    ASSERT_EQ(history().size(), 3u);
    expectHistoryPublished();
    std::map<std::string, int64_t> bytesByName;
    for (const CleaningRecord& record : history()) {
        EXPECT_EQ(record.action, Action::removedFromPhotos);
        EXPECT_EQ(record.place, "Pictures");
        EXPECT_EQ(record.originalPath, std::nullopt);
        EXPECT_EQ(record.trashPath, std::nullopt);
        bytesByName[record.name] = record.bytes;
    }
    EXPECT_EQ(bytesByName, (std::map<std::string, int64_t>{{"IMG_1.jpg", 1000}, {"IMG_2.jpg", 2500},
                                                          {"VID_3.mp4", 40000}}));
}

// The library is told which copies stay beside each extra copy; an extra it left in place (its kept copy gone
// since the scan) is neither recorded nor counted as removed.
TEST_F(PhotosActionsTest, RemovalOfExtraCopiesNamesTheCopiesKeptAndCountsWhatStayed) {
    library->items.push_back({"id-5", "IMG_1 copy.jpg", 1000, MediaKind::image, Date::fromUnix(5000)});
    library->items.push_back({"id-6", "IMG_2 copy.jpg", 2500, MediaKind::image, Date::fromUnix(6000)});
    library->duplicates = {{"d1", library->items[0], {library->items[4]}},
                           {"d2", library->items[1], {library->items[5]}}};
    library->deleteStayed = {"id-6"};
    AppModel model(nullptr, library);
    scanLibrary(model);
    model.setSelection({"id-5", "id-6", "id-3"});

    await(model.trashSelected());

    ASSERT_EQ(library->deleteCopiesKept.size(), 1u);
    std::map<std::string, std::vector<std::string>> kept;
    for (const auto& [going, staying] : library->deleteCopiesKept[0]) kept[going] = identifiers(staying);
    EXPECT_EQ(kept, (std::map<std::string, std::vector<std::string>>{{"id-5", {"id-1"}}, {"id-6", {"id-2"}}}));
    EXPECT_EQ(model.lastResult(),
              "Removed 2 items from Pictures (" + formatBytes(41000) +
                  "). They are in the Trash, from where you can restore them. 1 changed since the scan and stayed in place.");
    std::set<std::string> recorded;
    for (const CleaningRecord& record : history()) recorded.insert(record.name);
    EXPECT_EQ(recorded, (std::set<std::string>{"IMG_1 copy.jpg", "VID_3.mp4"}));
}

TEST_F(PhotosActionsTest, CompressionInTheLibraryRecordsTheItemsItReplaced) {
    library->compressResult = {{"id-2", 1200}};
    AppModel model(nullptr, library);
    scanLibrary(model);
    model.setSelection({"id-1", "id-2", "id-3", "id-4"});

    await(model.compressSelected());

    // Only photos and videos are handed over, with the model's compressor of standard settings.
    ASSERT_EQ(library->compressCalls.size(), 1u);
    EXPECT_EQ(identifiers(library->compressCalls[0]), (std::vector<std::string>{"id-1", "id-2", "id-3"}));
    EXPECT_EQ(library->compressorSettings[0], CompressionSettings::standard());
    EXPECT_EQ(model.lastResult(), "Compressed 1 file in Pictures, saving " + formatBytes(1200) +
                                      ". Originals are in the Trash. 2 were already small or couldn't be compressed.");
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].action, Action::compressedInPhotos);
    EXPECT_EQ(history()[0].name, "IMG_2.jpg");
    EXPECT_EQ(history()[0].place, "Pictures");
    EXPECT_EQ(history()[0].bytes, 1200);
    EXPECT_EQ(library->scans, 2);
}

// As for the folders, the message says how many items stayed as they were and why.
TEST_F(PhotosActionsTest, CompressionMessageCountsTheItemsNotCompressed) {
    struct Case {
        const char* name;
        std::map<std::string, int64_t> saved;
        std::string message;
    };
    const Case cases[] = {
        {"every item compressed", {{"id-1", 100}, {"id-2", 200}, {"id-3", 300}},
         "Compressed 3 files in Pictures, saving " + formatBytes(600) + ". Originals are in the Trash."},
        {"one compressed", {{"id-3", 300}},
         "Compressed 1 file in Pictures, saving " + formatBytes(300) +
             ". Originals are in the Trash. 2 were already small or couldn't be compressed."},
        {"none compressed", {},
         "Compressed 0 files in Pictures, saving " + formatBytes(0) +
             ". Originals are in the Trash. 3 were already small or couldn't be compressed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        library->compressResult = c.saved;
        AppModel model(nullptr, library);
        scanLibrary(model);
        model.setSelection({"id-1", "id-2", "id-3"});
        await(model.compressSelected());
        EXPECT_EQ(model.lastResult(), c.message);
    }
}

// A library change that fails ends in the failed phase with its description: no record, no message, no rescan.
TEST_F(PhotosActionsTest, FailedLibraryChangesEndInTheFailedPhase) {
    const std::string description = PhotosSourceError::nothingChanged().description();
    library->deleteError = std::make_exception_ptr(PhotosSourceError::nothingChanged());
    library->compressError = std::make_exception_ptr(PhotosSourceError::nothingChanged());
    for (const bool compressing : {false, true}) {
        SCOPED_TRACE(compressing ? "compress" : "remove");
        library->scans = 0;
        AppModel model(nullptr, library);
        scanLibrary(model);
        model.setSelection({"id-1", "id-3"});

        await(compressing ? model.compressSelected() : model.trashSelected());

        EXPECT_EQ(model.phase(), Phase::failed(description));
        EXPECT_EQ(model.lastResult(), std::nullopt);
        EXPECT_TRUE(history().empty());
        EXPECT_EQ(library->scans, 1);
        EXPECT_EQ(model.selection().ids(), (std::set<std::string>{"id-1", "id-3"}));
    }
}
