// Saving copies through the model, on real folders and the real history file: the folder panel and its
// texts, where the copies go, the record and message of a batch, what failed copies (a vanished file, a
// read-only or full disk) do to saving and to saving before moving to the Trash, and the Photos branch.
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CleaningRecord.h"
#include "model/AppModel.h"
#include "model/CleaningLog.h"
#include "model/DisplayPath.h"
#include "model/Formatting.h"
#include "photos/PhotosSourceError.h"
#include "support/ModelTestSupport.h"
#include "support/PoolFilePermissions.h"
#include "support/PoolTmpfsMount.h"
#include "support/ScriptedPhotosSource.h"
#include "support/ScriptedSaveFolderChooser.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"

using namespace tidlow;
using namespace tidlow::test;
namespace fs = std::filesystem;

namespace {

using Action = CleaningRecord::Action;

// Returns the records of the shared cleaning log. SetUp empties that log before each test, so
// every count checked here covers only the current test's saves and trashings.
const std::vector<CleaningRecord>& history() { return CleaningLog::shared().records(); }

// Turns each recorded phase into its describe() text, so a whole sequence of phases can be
// compared with one vector of strings.
std::vector<std::string> describeAll(const std::vector<Phase>& phases) {
    std::vector<std::string> out;
    for (const Phase& phase : phases) out.push_back(describe(phase));
    return out;
}

/// Every file below `folder`, as paths relative to it.
std::set<std::string> filesBelow(const fs::path& folder) {
    // Collects relative paths into a set, so the order of the recursive walk does not matter. Only
    // regular files count, so the chat folders created for the copies never appear as entries.
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) found.insert(fs::relative(entry.path(), folder).string());
    return found;
}

// Fixture shared by the folder and Photos save tests. It holds one temporary folder and one
// scripted folder chooser, and these live for a whole test, including every loop case.
class SaveTest : public ::testing::Test {
protected:
    TempDir dir;
    // The model gets this chooser through setSaveFolderChooser. Each test sets `answer` before it
    // saves, and `requests` keeps one entry per panel shown, so a test can check both whether a
    // panel appeared and what it said.
    std::shared_ptr<ScriptedSaveFolderChooser> chooser = std::make_shared<ScriptedSaveFolderChooser>();

    void SetUp() override {
        // Also called by hand at the start of each loop case below, so every case starts with an
        // empty history.
        await(CleaningLog::shared().clear());
    }

    /// A backup with two chats and a file at its top, scanned on the Large & old tab.
    void scanBackup(AppModel& model) {
        // Sizes are 5, 10, 6 and 7 bytes. Every byte total in the messages comes from these: all
        // four files give 5+10+6+7 = 28, and b.mp4 with top.pdf gives 10+7 = 17. The colon in
        // "Family: 2024" is there to show how a chat folder name is made safe.
        dir.write("Backup/Family: 2024/a.jpg", "aaaaa");
        dir.write("Backup/Family: 2024/b.mp4", "bbbbbbbbbb");
        dir.write("Backup/Work/a.jpg", "work a");
        dir.write("Backup/top.pdf", "top pdf");
        // The chooser is attached here, before the scan, so any save a test makes after scanBackup
        // finds a chooser on the model.
        model.setSaveFolderChooser(chooser);
        model.setSource(Source::folder(dir / "Backup"));
        model.setTab(Tab::large);
        await(model.scan());
        // The describe() text is streamed after the check so a failed scan shows its phase.
        ASSERT_EQ(model.phase(), Phase::ready()) << describe(model.phase());
    }
    static void select(AppModel& model, const std::vector<std::string>& relativePaths) {
        // Entry ids are full paths, so a file is found by the suffix "/Backup/" plus its relative
        // path. The leading "/Backup/" keeps "Work/a.jpg" from matching "Family: 2024/a.jpg". The
        // size check fails when any name matched no entry.
        std::set<std::string> ids;
        for (const Entry& entry : model.allEntries())
            for (const std::string& relative : relativePaths)
                if (entry.id.ends_with("/Backup/" + relative)) ids.insert(entry.id);
        ASSERT_EQ(ids.size(), relativePaths.size());
        model.setSelection(ids);
    }
};

} // namespace

// Each case pairs a folder with the text shown for it.
TEST(DisplayPath, DropsPrivateThenAbbreviatesHome) {
    struct Case {
        const char* folder;
        const char* shown;
    };
    // The home folder is passed in rather than read from the environment, so the expected texts
    // are fixed.
    const fs::path home = "/home/ana";
    const std::vector<Case> cases{
        {"/home/ana/Desktop", "~/Desktop"},
        {"/home/ana", "~"},
        {"/home/anabel/Desktop", "/home/anabel/Desktop"},  // only whole folder names match the home folder
        {"/private/var/folders/x", "/var/folders/x"},
        {"/private/home/ana/Saved", "~/Saved"},  // "/private" goes first, then the home folder is found
        {"/private", "/private"},                // no slash follows: kept
        {"/privateer/x", "/privateer/x"},
        {"/media/usb/Chats", "/media/usb/Chats"},
    };
    // The folder is streamed with any failure, so the failing case is named.
    for (const Case& c : cases) EXPECT_EQ(displayPath(c.folder, home), c.shown) << c.folder;
}

TEST_F(SaveTest, NothingSelectedOrPanelCancelledChangesNothing) {
    AppModel model;
    scanBackup(model);
    // The selection is emptied before the recorder starts, so the recorder sees only what the
    // saves do.
    model.setSelection({});
    PhaseRecorder phases(model);

    // With nothing selected the save returns false before any panel is asked for.
    EXPECT_FALSE(await(model.saveSelectedCopies()));
    EXPECT_TRUE(chooser->requests.empty());  // no panel without a selection

    select(model, {"Family: 2024/a.jpg", "Work/a.jpg"});
    // A nullopt answer acts as a cancelled panel.
    chooser->answer = std::nullopt;
    EXPECT_FALSE(await(model.saveSelectedCopies()));
    ASSERT_EQ(chooser->requests.size(), 1u);
    // The panel's button and message are checked while cancelled; the count in the message follows
    // the selection, here "2 files".
    EXPECT_EQ(chooser->requests[0].prompt, "Save Here");
    EXPECT_EQ(chooser->requests[0].message, "Choose where to save copies of 2 files, such as a folder on an external "
                                            "drive. Each chat gets its own folder.");
    // A cancelled panel leaves no phase change, no result message and no record.
    EXPECT_TRUE(phases.phases().empty());
    EXPECT_EQ(model.lastResult(), std::nullopt);
    EXPECT_TRUE(history().empty());

    // Save then trash after a cancelled panel moves nothing.
    await(model.saveThenTrashSelected());
    // `answer` is still nullopt here, so the panel is cancelled again and no original is moved.
    EXPECT_TRUE(fs::exists(dir / "Backup/Work/a.jpg"));
    EXPECT_TRUE(history().empty());
}

TEST_F(SaveTest, OneFileToTheDesktop) {
    AppModel model;
    scanBackup(model);
    select(model, {"Family: 2024/a.jpg"});
    const std::set<std::string> selection = model.selection().ids();
    // The Desktop under the test's home folder is emptied and recreated so that filesBelow sees
    // only this save's copy.
    const fs::path desktop = homeFolder() / "Desktop";
    fs::remove_all(desktop);
    fs::create_directories(desktop);
    chooser->answer = desktop;
    // The recorder is created after the scan, so only the save's phases are captured.
    PhaseRecorder phases(model);

    EXPECT_TRUE(await(model.saveSelectedCopies()));

    EXPECT_EQ(chooser->requests.at(0).message, "Choose where to save copies of 1 file, such as a folder on an "
                                               "external drive. Each chat gets its own folder.");
    EXPECT_EQ(describeAll(phases.phases()),
              (std::vector<std::string>{"working(Saving 1 file to Desktop…)", "ready"}));
    EXPECT_EQ(model.lastResult(), "Saved 1 file (5 bytes) to ~/Desktop.");
    // The copy goes into its chat's folder, the name made safe; the original stays.
    EXPECT_EQ(filesBelow(desktop), (std::set<std::string>{"Family- 2024/a.jpg"}));
    EXPECT_EQ(readBytes(desktop / "Family- 2024/a.jpg"), "aaaaa");
    EXPECT_TRUE(fs::exists(dir / "Backup/Family: 2024/a.jpg"));
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].action, Action::saved);
    // The record's name is the count text, while its place keeps the full, unabbreviated path of
    // the folder.
    EXPECT_EQ(history()[0].name, "1 file");
    EXPECT_EQ(history()[0].place, desktop.string());
    EXPECT_EQ(history()[0].bytes, 5);
    EXPECT_EQ(history()[0].originalPath, std::nullopt);
    EXPECT_EQ(history()[0].trashPath, std::nullopt);
    // No rescan: the lists and the selection stay.
    EXPECT_EQ(model.selection().ids(), selection);
    // All 4 scanned entries are still listed.
    EXPECT_EQ(model.allEntries().size(), 4u);
}

// top.pdf sits at the top of the backup, so its copy lands at the target's top with no chat
// folder. The existing Saved/Work/a.jpg takes the name, so the new copy becomes "a 2.jpg", with
// the number placed before the extension.
TEST_F(SaveTest, CopiesGoIntoAFolderPerChatWithFreeNames) {
    AppModel model;
    scanBackup(model);
    select(model, {"Family: 2024/a.jpg", "Family: 2024/b.mp4", "Work/a.jpg", "top.pdf"});
    const fs::path target = dir / "Saved";
    // Writing this file also creates Saved/Work, so the target folder exists before the save.
    dir.write("Saved/Work/a.jpg", "already there");
    chooser->answer = target;

    EXPECT_TRUE(await(model.saveSelectedCopies()));

    EXPECT_EQ(filesBelow(target), (std::set<std::string>{"Family- 2024/a.jpg", "Family- 2024/b.mp4", "Work/a.jpg",
                                                         "Work/a 2.jpg", "top.pdf"}));
    EXPECT_EQ(readBytes(target / "Work/a.jpg"), "already there");
    EXPECT_EQ(readBytes(target / "Work/a 2.jpg"), "work a");
    // The target is not under the home folder, so the message shows its full path; 4 files make 28
    // bytes.
    EXPECT_EQ(model.lastResult(), "Saved 4 files (28 bytes) to " + target.string() + ".");
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].name, "4 files");
}

// Copies that fail: the batch goes on, only the copies made are recorded, the save reports false, and saving
// before moving to the Trash moves nothing at all.
TEST_F(SaveTest, FailedCopiesStopSaveThenTrash) {
    // `change` spoils the backup or the target after the scan. `message` is the text after the
    // target's path, and `saved` holds the copies expected to exist.
    struct Case {
        const char* name;
        std::function<void(const fs::path& backup, const fs::path& target)> change;
        bool readOnlyTarget;
        std::string message;  // after the target's path
        std::set<std::string> saved;
    };
    // SomeFail deletes Work/a.jpg after it was scanned, so only Family's 5-byte a.jpg copies.
    // EveryCopyFails makes the target read-only, so neither of the two files copies.
    const std::vector<Case> cases{
        {"SomeFail", [](const fs::path& backup, const fs::path&) { fs::remove(backup / "Work/a.jpg"); }, false,
         ". 1 could not be saved.", {"Family- 2024/a.jpg"}},
        {"EveryCopyFails", [](const fs::path&, const fs::path&) {}, true, ". 2 could not be saved.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share `dir`, so SetUp clears the history here, and the Backup folder is
        // removed at the end of each case for scanBackup to rewrite.
        SetUp();
        AppModel model;
        scanBackup(model);
        select(model, {"Family: 2024/a.jpg", "Work/a.jpg"});
        // Each case gets its own target folder, named after the case.
        const fs::path target = dir / c.name;
        fs::create_directories(target);
        chooser->answer = target;
        c.change(dir / "Backup", target);
        // The guard is created only for the read-only case and is reset before the target's
        // permissions are restored below.
        std::optional<PoolFilePermissions> enforced;
        if (c.readOnlyTarget) {
            // Owner read and execute only: the folder can still be listed, but no file can be
            // created in it.
            fs::permissions(target, fs::perms::owner_read | fs::perms::owner_exec);
            enforced.emplace();
        }

        EXPECT_FALSE(await(model.saveSelectedCopies()));
        // One saved copy gives "1 file" and 5 bytes. No saved copy gives the zero count from
        // formatFileCount(0) and formatBytes(0).
        const std::string count = c.saved.size() == 1 ? "1 file" : formatFileCount(0);
        const std::string bytes = formatBytes(c.saved.empty() ? 0 : 5);
        // For SomeFail this reads "Saved 1 file (…) to <target>. 1 could not be saved.", and the
        // failed count follows the saved part.
        EXPECT_EQ(model.lastResult(), "Saved " + count + " (" + bytes + ") to " + target.string() + c.message);
        // A batch with at least one copy adds one record, and a batch with none adds nothing, so
        // the history holds 1 or 0 records.
        EXPECT_EQ(history().size(), c.saved.size());
        for (const CleaningRecord& record : history()) EXPECT_EQ(record.name, "1 file");

        // The same failures happen again inside save-then-trash, so it must stop before trashing.
        await(model.saveThenTrashSelected());
        enforced.reset();
        // Write permission is given back so the temporary folder can be deleted afterwards.
        fs::permissions(target, fs::perms::owner_all);
        EXPECT_EQ(model.phase(), Phase::ready());
        EXPECT_TRUE(fs::exists(dir / "Backup/Family: 2024/a.jpg"));
        // Only saved records may exist; a trashed record would mean something was moved.
        for (const CleaningRecord& record : history()) EXPECT_EQ(record.action, Action::saved);
        EXPECT_EQ(model.lastResult()->ends_with(c.message), true) << *model.lastResult();
        // Removed so the next case's scanBackup starts from fresh files.
        fs::remove_all(dir / "Backup");
    }
}

// A save folder on a disk that refuses writes or fills up: nothing is recorded beyond what was copied whole,
// no half-written copy is left under a copy's name, and the originals stay.
TEST_F(SaveTest, SaveFolderOnAReadOnlyOrFullDisk) {
    struct Case {
        const char* name;
        bool readOnly;
        std::string message;
        std::set<std::string> copied;
    };
    // The volume holds 128 KiB. ReadOnly accepts nothing. Full takes the 1000-byte small.jpg but
    // not the 400,000-byte large.mp4, which is about three times the volume's size.
    const std::vector<Case> cases{
        {"ReadOnly", true, "Saved " + formatFileCount(0) + " (" + formatBytes(0) + ") to ", {}},
        {"Full", false, "Saved 1 file (" + formatBytes(1000) + ") to ", {"chat/small.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const fs::path media = dir / c.name / "Media";
        dir.write(fs::path(c.name) / "Media/chat/small.jpg", std::string(1000, 's'));
        dir.write(fs::path(c.name) / "Media/chat/large.mp4", std::string(400'000, 'l'));
        const fs::path volume = dir / c.name / "Volume";
        fs::create_directories(volume);
        // Mounts a 131,072-byte volume, read-only for the first case. The test is skipped where no
        // mount can be made.
        PoolTmpfsMount disk(volume, 128 * 1024, c.readOnly);
        if (!disk.mounted()) GTEST_SKIP() << disk.reason();

        AppModel model;
        model.setSaveFolderChooser(chooser);
        model.setSource(Source::folder(media));
        model.setTab(Tab::large);
        await(model.scan());
        std::set<std::string> all;
        // Both scanned files are selected, whatever their ids are.
        for (const Entry& entry : model.allEntries()) all.insert(entry.id);
        model.setSelection(all);
        chooser->answer = volume;

        EXPECT_FALSE(await(model.saveSelectedCopies()));
        // 2 minus the copies made gives the failed count: ReadOnly gives "2 could not be saved",
        // Full gives "1".
        EXPECT_EQ(model.lastResult(), c.message + volume.string() + ". " + std::to_string(2 - c.copied.size()) +
                                          " could not be saved.");
        // An exact match: besides small.jpg, no partly written large.mp4 may remain on the full
        // volume.
        EXPECT_EQ(filesBelow(volume), c.copied);
        // One record when a copy was made, none when nothing was.
        EXPECT_EQ(history().size(), c.copied.empty() ? 0u : 1u);

        await(model.saveThenTrashSelected());
        // The originals stay byte for byte after the failed save-then-trash.
        EXPECT_EQ(readBytes(media / "chat/small.jpg"), std::string(1000, 's'));
        EXPECT_EQ(fs::file_size(media / "chat/large.mp4"), 400'000u);
    }
}

TEST_F(SaveTest, SaveThenTrashJoinsBothMessages) {
    AppModel model;
    scanBackup(model);
    select(model, {"Family: 2024/b.mp4", "top.pdf"});
    const fs::path target = dir / "Kept";
    chooser->answer = target;
    PhaseRecorder phases(model);

    await(model.saveThenTrashSelected());

    // The save message and the trash message are joined by one space. Both report the 17 bytes of
    // b.mp4 and top.pdf.
    EXPECT_EQ(model.lastResult(), "Saved 2 files (17 bytes) to " + target.string() + "." + " " +
                                      "Moved 2 files to the Trash, freeing 17 bytes once you empty it.");
    // Saving ends in ready. Then the trashing works on "items", and a rescan of Backup follows it
    // before the final ready.
    EXPECT_EQ(describeAll(phases.phases()),
              (std::vector<std::string>{"working(Saving 2 files to Kept…)", "ready",
                                        "working(Moving 2 items to the Trash…)",
                                        "working(Looking through Backup…)", "ready"}));
    EXPECT_EQ(filesBelow(target), (std::set<std::string>{"Family- 2024/b.mp4", "top.pdf"}));
    EXPECT_FALSE(fs::exists(dir / "Backup/top.pdf"));
    EXPECT_FALSE(fs::exists(dir / "Backup/Family: 2024/b.mp4"));
    // A multiset, because one saved record covers the whole batch while each trashed file gets its
    // own record.
    std::multiset<Action> actions;
    for (const CleaningRecord& record : history()) actions.insert(record.action);
    EXPECT_EQ(actions, (std::multiset<Action>{Action::saved, Action::trashed, Action::trashed}));
}

class PhotosSaveTest : public SaveTest {
protected:
    // The scripted library is handed to the model through its constructor. Tests set its export
    // and delete results and read back the calls it received.
    std::shared_ptr<ScriptedPhotosSource> library = std::make_shared<ScriptedPhotosSource>();

    void scanLibrary(AppModel& model) {
        // Three items of 1000, 2000 and 3000 bytes; the third is a video.
        library->items = {
            {"id-1", "IMG_1.jpg", 1000, MediaKind::image, Date::fromUnix(1000)},
            {"id-2", "IMG_2.jpg", 2000, MediaKind::image, Date::fromUnix(2000)},
            {"id-3", "VID_3.mp4", 3000, MediaKind::video, Date::fromUnix(3000)},
        };
        model.setSaveFolderChooser(chooser);
        // The Photos source scans through the library given to the model, not through folders.
        model.setSource(Source::photos());
        model.setTab(Tab::large);
        await(model.scan());
        ASSERT_EQ(model.phase(), Phase::ready()) << describe(model.phase());
    }
};

// Originals the library could not write count as failed: the save reports false and nothing is removed.
TEST_F(PhotosSaveTest, OriginalsNotWrittenCountAsFailed) {
    // Two of the three originals are written, for 3500 bytes, so one of them counts as failed.
    library->exportResult = {2, 3500};
    AppModel model(nullptr, library);
    scanLibrary(model);
    model.setSelection({"id-1", "id-2", "id-3"});
    const fs::path target = dir / "Originals";
    chooser->answer = target;

    await(model.saveThenTrashSelected());

    // One export call gets all three selected items and the chosen folder.
    ASSERT_EQ(library->exportCalls.size(), 1u);
    EXPECT_EQ(library->exportCalls[0].first.size(), 3u);
    EXPECT_EQ(library->exportCalls[0].second, target);
    EXPECT_EQ(model.lastResult(),
              "Saved 2 files (" + formatBytes(3500) + ") to " + target.string() + ". 1 could not be saved.");
    // With one original unsaved, the library is never asked to delete anything.
    EXPECT_TRUE(library->deleteCalls.empty());
    ASSERT_EQ(history().size(), 1u);
    // The record counts only the 2 written files, not the 3 selected.
    EXPECT_EQ(history()[0].name, "2 files");
    EXPECT_EQ(history()[0].place, target.string());
}

// Every original saved, then the library refuses the deletion: the failure shows, the save's message stays.
TEST_F(PhotosSaveTest, SaveThenTrashWhoseDeletionFailsKeepsTheSaveMessage) {
    // Both originals are written, but the library's deletion throws nothingChanged.
    library->exportResult = {2, 3000};
    library->deleteError = std::make_exception_ptr(PhotosSourceError::nothingChanged());
    AppModel model(nullptr, library);
    scanLibrary(model);
    model.setSelection({"id-1", "id-2"});
    chooser->answer = dir / "Originals";

    await(model.saveThenTrashSelected());

    // Unlike a partial save, a complete save goes on to one delete call.
    EXPECT_EQ(library->deleteCalls.size(), 1u);
    // The phase carries the library error's description.
    EXPECT_EQ(model.phase(), Phase::failed(PhotosSourceError::nothingChanged().description()));
    // The result message still holds only the save's text, with no trash part joined to it.
    EXPECT_EQ(model.lastResult(), "Saved 2 files (" + formatBytes(3000) + ") to " + (dir / "Originals").string() + ".");
    ASSERT_EQ(history().size(), 1u);
    // Only the save is recorded, since nothing was deleted.
    EXPECT_EQ(history()[0].action, Action::saved);
}
