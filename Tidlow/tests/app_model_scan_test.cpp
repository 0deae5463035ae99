// Scanning real folders through the model: what is published, in which order, with which phases, and what a
// missing, unlistable or replaced folder, the Photos library and overlapping scans do.
#include <filesystem>
#include <fstream>
#include <set>

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "model/AppModel.h"
#include "model/ListSections.h"
#include "photos/PhotosSource.h"
#include "photos/PhotosSourceError.h"
#include "support/ModelTestSupport.h"
#include "support/PoolFilePermissions.h"
#include "support/TempDir.h"

using namespace tidlow;
using namespace tidlow::test;
namespace fs = std::filesystem;

namespace {

// Turns each recorded phase into its describe() text, so a sequence of phases compares as one
// vector.
std::vector<std::string> describeAll(const std::vector<Phase>& phases) {
    std::vector<std::string> out;
    for (const Phase& phase : phases) out.push_back(describe(phase));
    return out;
}

// Keeps list order, so the checks below also test the order of entries.
std::vector<std::string> idsOf(const std::vector<Entry>& entries) {
    std::vector<std::string> ids;
    for (const Entry& entry : entries) ids.push_back(entry.id);
    return ids;
}

/// A library of photos held in memory, for the model's Photos branch where no library can run.
class FakePhotosSource : public PhotosSource {
public:
    // Filled by each test: scan() returns `items` and duplicateGroups() returns `groups` as they
    // are. Every other method returns nothing.
    std::vector<PhotoItem> items;
    std::vector<DuplicateGroup<PhotoItem>> groups;

    QCoro::Task<std::vector<PhotoItem>> scan() override { co_return items; }
    // The groups come back whatever items are passed in, so the model itself has to drop members
    // that have no entry.
    QCoro::Task<std::vector<DuplicateGroup<PhotoItem>>> duplicateGroups(std::vector<PhotoItem>) override {
        co_return groups;
    }
    // No clutter and no similar groups, so those sections stay empty for the library.
    QCoro::Task<std::map<std::string, std::set<ClutterKind>>> clutter(std::vector<PhotoItem>, Progress,
                                                                     StopTest) override {
        co_return {};
    }
    QCoro::Task<std::vector<std::vector<std::string>>> similarGroups(std::vector<PhotoItem>, Progress,
                                                                    StopTest) override {
        co_return {};
    }
    QCoro::Task<std::set<std::string>> deleteItems(std::vector<PhotoItem>, CopiesKept) override { co_return {}; }
    QCoro::Task<std::map<std::string, int64_t>> compress(std::vector<PhotoItem>, const Compressor&) override {
        co_return {};
    }
    // Exporting returns a default-constructed result, and the other calls return nothing.
    QCoro::Task<ExportResult> exportOriginals(std::vector<PhotoItem>, fs::path) override { co_return {}; }
    QCoro::Task<std::optional<Picture>> thumbnail(std::string, double) override { co_return std::nullopt; }
    QCoro::Task<std::optional<fs::path>> exportForPreview(std::string) override { co_return std::nullopt; }
};

class AppModelScanTest : public ::testing::Test {
protected:
    TempDir dir;

    // Writes the file and then sets its modification time (1,000,000 by default). The duplicate
    // keeper depends on age, so the times are fixed by the test.
    fs::path file(const fs::path& relative, std::string_view bytes, double modified = 1'000'000) {
        const fs::path path = dir.write(relative, bytes);
        setModified(path, modified);
        return path;
    }
    /// The path under which the scanner reports a file (the scanned folder with its links resolved).
    std::string idOf(const fs::path& relative) { return (fs::canonical(dir.path()) / relative).string(); }

    /// A small backup: one file at the top, two chat folders, three identical copies of different ages.
    fs::path makeBackup() {
        // "same bytes" is 10 bytes and appears three times, with times 100, 300 and 200. "other
        // bytes!" is 12 bytes and "x" is 1, so the total is 30+12+1 = 43.
        file("Backup/top.jpg", "same bytes", 100);
        file("Backup/chatA/a1.jpg", "same bytes", 300);
        file("Backup/chatA/a2.jpg", "other bytes!", 200);
        file("Backup/chatB/deep/b1.mp4", "same bytes", 200);
        file("Backup/chatB/note.txt", "x", 200);
        return dir / "Backup";
    }
};

} // namespace

TEST_F(AppModelScanTest, WithoutASourceNothingChanges) {
    AppModel model;
    model.setSource(std::nullopt);
    // Both spies are created after setSource, so they catch only what the scan itself emits.
    QSignalSpy phase(&model, &AppModel::phaseChanged);
    QSignalSpy chats(&model, &AppModel::chatSectionsChanged);
    await(model.scan());
    EXPECT_EQ(model.phase(), Phase::idle());
    // Without a source the scan emits nothing at all and the phase stays idle.
    EXPECT_EQ(phase.count() + chats.count(), 0);
}

TEST_F(AppModelScanTest, FolderScanPublishesEntriesSectionsAndSelection) {
    AppModel model;
    model.setSource(Source::folder(makeBackup()));
    PhaseRecorder phases(model);
    await(model.scan());

    EXPECT_EQ(describeAll(phases.phases()),
              (std::vector<std::string>{"working(Looking through Backup…)", "ready"}));
    ASSERT_EQ(model.allEntries().size(), 5u);
    EXPECT_EQ(model.files().size(), 5u);
    EXPECT_TRUE(model.photos().empty());
    EXPECT_EQ(model.summary().totalBytes, 43);
    EXPECT_EQ(model.summary().fileCount, 5);

    std::map<std::string, std::string> locations;
    // The location is the first folder below the scanned one: b1.mp4 in chatB/deep is placed in
    // chatB, and files at the top get "/".
    for (const Entry& entry : model.allEntries()) locations[entry.name] = entry.location;
    EXPECT_EQ(locations, (std::map<std::string, std::string>{
                             {"top.jpg", "/"}, {"a1.jpg", "chatA"}, {"a2.jpg", "chatA"}, {"b1.mp4", "chatB"},
                             {"note.txt", "chatB"}}));

    // The oldest copy is kept; the extras, oldest first, are selected on the Duplicates tab.
    ASSERT_EQ(model.duplicateSections().size(), 1u);
    // The three equal copies have times 100, 200 and 300, so top.jpg (100) is kept.
    EXPECT_EQ(model.duplicateSections()[0].keeper.id, idOf("Backup/top.jpg"));
    // b1.mp4 (200) comes before a1.jpg (300), oldest first.
    EXPECT_EQ(idsOf(model.duplicateSections()[0].extras),
              (std::vector<std::string>{idOf("Backup/chatB/deep/b1.mp4"), idOf("Backup/chatA/a1.jpg")}));
    EXPECT_EQ(model.selection().ids(),
              (std::set<std::string>{idOf("Backup/chatB/deep/b1.mp4"), idOf("Backup/chatA/a1.jpg")}));
    // Two 10-byte extras make 20 bytes, all of it selected on the Duplicates tab.
    EXPECT_EQ(model.reclaimableDuplicateBytes(), 20);
    EXPECT_EQ(model.selectedBytes(), 20);

    // Chats by total size; the files at the top form the chat with the empty id.
    std::vector<std::string> chats;
    // Chat totals are chatA 12+10 = 22, chatB 10+1 = 11 and the top-level files 10, which gives
    // this order.
    for (const ChatSection& chat : model.chatSections()) chats.push_back(chat.id + "=" + chat.name);
    EXPECT_EQ(chats, (std::vector<std::string>{"chatA=chatA", "chatB=chatB", "=Not in a chat folder"}));
    // Within chatA, a2.jpg is listed before a1.jpg.
    EXPECT_EQ(idsOf(model.chatSections()[0].entries),
              (std::vector<std::string>{idOf("Backup/chatA/a2.jpg"), idOf("Backup/chatA/a1.jpg")}));

    // Every entry of a section is the entry of the list with the same id.
    for (const ChatSection& chat : model.chatSections())
        for (const Entry& entry : chat.entries)
            EXPECT_NE(std::find(model.allEntries().begin(), model.allEntries().end(), entry),
                      model.allEntries().end());

    // The preview steps through the files in list order; an entry's file is its path.
    EXPECT_EQ(model.previewableURLs().size(), 5u);
    // For a folder scan an entry's file URL is its id used as a path.
    EXPECT_EQ(model.fileURL(model.allEntries()[0]), fs::path(model.allEntries()[0].id));
}

// The Duplicates list shows the sections that come with the scan; their rows must point into the groups the
// model holds, after each scan, and never into a copy of them.
TEST_F(AppModelScanTest, TheDuplicatesListSectionsPointIntoTheGroupsHeld) {
    AppModel model;
    model.setSource(Source::folder(makeBackup()));
    // Records the count before the scans, so that any section built on this thread during a scan
    // would change it.
    const int madeHere = duplicateListSectionsMadeOnThisThread();
    // Two scans, so the second scan's sections must point into the groups that replaced the first
    // scan's.
    for (const int scan : {1, 2}) {
        await(model.scan());
        const std::vector<DuplicateSection>& groups = model.duplicateSections();
        const std::vector<EntryListSection>& sections = *model.sharedDuplicateListSections();
        // Made with the scan, in the background: the list shows them with no work per group here.
        EXPECT_EQ(duplicateListSectionsMadeOnThisThread(), madeHere) << "made on the main thread, scan " << scan;
        ASSERT_EQ(sections.size(), groups.size()) << "scan " << scan;
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_EQ(sections[0].id, groups[0].keeper.id);
        // Rows are compared by address, not by value: each row must point at the entry object held
        // in the model's groups.
        std::vector<std::pair<const Entry*, bool>> rows;
        for (const EntryListRow& row : sections[0].rows) rows.emplace_back(row.entry, row.isKeeper);
        // The keeper's row comes first and is the only one marked as keeper, followed by the
        // extras in order.
        EXPECT_EQ(rows, (std::vector<std::pair<const Entry*, bool>>{
                            {&groups[0].keeper, true}, {&groups[0].extras[0], false}, {&groups[0].extras[1], false}}))
            << "scan " << scan;
    }

    // A copy holds equal entries at other addresses. pointsInto tells these apart, and empty
    // sections do not count as pointing into anything.
    const std::vector<DuplicateSection> copy = model.duplicateSections();
    EXPECT_TRUE(pointsInto(duplicateListSections(copy), copy));
    EXPECT_FALSE(pointsInto(duplicateListSections(copy), model.duplicateSections()));
    EXPECT_FALSE(pointsInto({}, model.duplicateSections()));
}

TEST_F(AppModelScanTest, ResultsArePublishedInOrderWhileThePhaseStillShowsWork) {
    AppModel model;
    model.setSource(Source::folder(makeBackup()));
    std::vector<std::string> told;
    // Connects one signal and appends its name when it fires. For the phase signal it captures the
    // phase's text at that moment.
    auto record = [&](void (AppModel::*signal)(), std::string name) {
        QObject::connect(&model, signal, [&told, &model, name] {
            told.push_back(name == "phase" ? "phase " + describe(model.phase()) : name);
        });
    };
    record(&AppModel::phaseChanged, "phase");
    record(&AppModel::selectionChanged, "selection");
    record(&AppModel::similarSectionsChanged, "similar");
    record(&AppModel::clutterSectionsChanged, "clutter");
    record(&AppModel::analysisStopChanged, "stop");
    record(&AppModel::chatSectionsChanged, "chats");
    record(&AppModel::scanIDChanged, "scanID");
    record(&AppModel::filesChanged, "files");
    record(&AppModel::summaryChanged, "summary");
    record(&AppModel::allEntriesChanged, "entries");
    record(&AppModel::duplicateSectionsChanged, "duplicates");
    await(model.scan());
    // The working phase comes first, then the sections are cleared, the identity and results are
    // set, chats are filled again, the selection is made, and ready comes last.
    EXPECT_EQ(told, (std::vector<std::string>{"phase working(Looking through Backup…)", "similar", "clutter",
                                              "stop", "chats", "scanID", "files", "summary", "entries",
                                              "duplicates", "chats", "selection", "phase ready"}));
}

TEST_F(AppModelScanTest, RescanningAnUnchangedFolderTellsOnlyTheSectionsAgain) {
    AppModel model;
    model.setSource(Source::folder(makeBackup()));
    await(model.scan());
    // The first scan's stop flag and identity are kept to compare with the second scan's.
    const auto firstStop = model.analysisStop();
    const Uuid firstScan = model.scanID();

    QSignalSpy entries(&model, &AppModel::allEntriesChanged);
    QSignalSpy files(&model, &AppModel::filesChanged);
    QSignalSpy summary(&model, &AppModel::summaryChanged);
    QSignalSpy duplicates(&model, &AppModel::duplicateSectionsChanged);
    QSignalSpy chats(&model, &AppModel::chatSectionsChanged);
    await(model.scan());
    // Equal results on an unchanged folder are not published again, while the duplicate sections
    // are told once more.
    EXPECT_EQ(entries.count() + files.count() + summary.count(), 0);
    EXPECT_EQ(duplicates.count(), 1);
    EXPECT_EQ(chats.count(), 2);  // emptied when the scan starts, then set
    // Each scan stops the flag before it and has a fresh identity.
    EXPECT_TRUE(firstStop->isStopped());
    EXPECT_FALSE(model.analysisStop()->isStopped());
    EXPECT_NE(model.scanID(), firstScan);
}

TEST_F(AppModelScanTest, OnOtherTabsTheSelectionIsEmptyAfterAScan) {
    // A fresh model for each tab, with the tab set before the scan.
    for (Tab tab : {Tab::chats, Tab::large}) {
        AppModel model;
        model.setSource(Source::folder(makeBackup()));
        model.setTab(tab);
        await(model.scan());
        EXPECT_EQ(model.phase(), Phase::ready());
        EXPECT_TRUE(model.selection().empty()) << rawValue(tab);
        EXPECT_EQ(model.tab(), tab);
    }
}

TEST_F(AppModelScanTest, ChangingTheTabSelectsOrClears) {
    AppModel model;
    model.setSource(Source::folder(makeBackup()));
    await(model.scan());
    const std::set<std::string> extras = model.selection().ids();
    ASSERT_EQ(extras.size(), 2u);
    // finish sets a result message, and changing the tab clears it, as the check below shows.
    model.finish("Saved 1 file.");
    model.setTab(Tab::chats);
    EXPECT_TRUE(model.selection().empty());
    EXPECT_EQ(model.lastResult(), std::nullopt);
    // The selection is emptied by hand; returning to Duplicates selects the same extras again.
    model.setSelection({});
    model.setTab(Tab::duplicates);
    EXPECT_EQ(model.selection().ids(), extras);
}

TEST_F(AppModelScanTest, AFolderWithoutMediaIsReadyWithNothing) {
    fs::create_directories(dir / "Empty");
    // The only file is hidden, and the scan lists nothing.
    file("Empty/.hidden.jpg", "hidden");
    AppModel model;
    model.setSource(Source::folder(dir / "Empty"));
    await(model.scan());
    EXPECT_EQ(model.phase(), Phase::ready());
    EXPECT_TRUE(model.allEntries().empty());
    EXPECT_TRUE(model.duplicateSections().empty());
    EXPECT_TRUE(model.chatSections().empty());
    // The summary equals a default-constructed one.
    EXPECT_EQ(model.summary(), ScanSummary{});
}

// Between two scans the folder goes away in one way or another; the first scan's results stay.
TEST_F(AppModelScanTest, AFolderThatIsGoneOrUnlistableKeepsThePreviousResults) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> spoil;
        // Only the unlistable case needs permissions enforced during the rescan, and it ends in
        // needsFullDiskAccess instead of the failed text.
        bool needsAccess;
    };
    const Case cases[] = {
        {"deleted", [](const fs::path& folder) { fs::remove_all(folder); }, false},
        {"replaced by a file",
         [](const fs::path& folder) {
             fs::remove_all(folder);
             // The folder's path now names a regular file.
             std::ofstream(folder) << "not a folder";
         },
         false},
        {"unlistable", [](const fs::path& folder) { fs::permissions(folder, fs::perms::none); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scratch folder for each case, so a spoiled folder never reaches the next case.
        TempDir scratch;
        const fs::path folder = scratch / "Chat export";
        scratch.write("Chat export/a.jpg", "a photo");
        AppModel model;
        model.setSource(Source::folder(folder));
        await(model.scan());
        ASSERT_EQ(model.allEntries().size(), 1u);

        c.spoil(folder);
        // The earlier message is set after the first scan, so the check below shows that the
        // failing rescan clears it.
        model.finish("an earlier message");
        PhaseRecorder phases(model);
        {
            // The guard lives only for the rescan and ends before the scratch folder is removed.
            std::optional<PoolFilePermissions> obeyPermissions;
            if (c.needsAccess) obeyPermissions.emplace();
            await(model.scan());
        }
        // The failed text puts the scanned folder's path on a line of its own.
        const std::string failed = "failed(No WhatsApp media here. Is WhatsApp installed and signed in?\n" +
                                   folder.string() + ")";
        EXPECT_EQ(describeAll(phases.phases()),
                  (std::vector<std::string>{"working(Looking through Chat export…)",
                                            c.needsAccess ? "needsFullDiskAccess" : failed}));
        // The rescan failed, but the entries and files of the first scan remain.
        EXPECT_EQ(model.allEntries().size(), 1u);
        EXPECT_EQ(model.files().size(), 1u);
        EXPECT_EQ(model.lastResult(), std::nullopt);
    }
}

TEST_F(AppModelScanTest, WhatsAppThatIsNotThereOrNotReadable) {
    // Built from the test's home folder, where no WhatsApp is installed.
    const fs::path container = homeFolder() / "Library" / "Group Containers";
    const fs::path media = container / "group.net.whatsapp.WhatsApp.shared" / "Message" / "Media";
    {
        // No WhatsApp at all: the text names the media folder that was looked for.
        AppModel model;
        // No source is set, so the scan looks in the WhatsApp location and names its media path in
        // the failure.
        await(model.scan());
        EXPECT_EQ(describe(model.phase()),
                  "failed(No WhatsApp media here. Is WhatsApp installed and signed in?\n" + media.string() +
                      ")");
    }
    {
        // The group containers exist but cannot be listed, as without Full Disk Access.
        fs::create_directories(container);
        // The container exists but grants no access.
        fs::permissions(container, fs::perms::none);
        AppModel model;
        {
            PoolFilePermissions obeyPermissions;
            await(model.scan());
        }
        // Access is given back first so that Library can be removed, leaving the home folder clean
        // for later tests.
        fs::permissions(container, fs::perms::owner_all);
        fs::remove_all(homeFolder() / "Library");
        EXPECT_EQ(model.phase(), Phase::needsFullDiskAccess());
    }
}

TEST_F(AppModelScanTest, WhatsAppChatsAreNamedFromItsDatabase) {
    const fs::path group = homeFolder() / "Library/Group Containers/group.net.whatsapp.WhatsAppSMB.shared";
    const fs::path media = group / "Message/Media";
    // The media folder of the business variant, with one chat folder per JID below it.
    fs::create_directories(media);
    const auto write = [&](const fs::path& relative, std::string_view bytes) {
        fs::create_directories((media / relative).parent_path());
        std::ofstream(media / relative) << bytes;
    };
    write("491701234567@s.whatsapp.net/IMG-1.jpg", "family photo");
    write("491709999999@s.whatsapp.net/VID-1.mp4", "unnamed chat video");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((group / "ChatStorage.sqlite").c_str(), &db), SQLITE_OK);
    // Only the first JID gets a name, stored with surrounding spaces.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE ZWACHATSESSION (ZCONTACTJID VARCHAR, ZPARTNERNAME VARCHAR);"
                           "INSERT INTO ZWACHATSESSION VALUES ('491701234567@s.whatsapp.net', ' Family ');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    AppModel model;
    model.setSource(Source::mac(WhatsAppLocation::business));
    PhaseRecorder phases(model);
    await(model.scan());
    // Library is removed before the checks so that a failed check leaves nothing behind.
    fs::remove_all(homeFolder() / "Library");

    EXPECT_EQ(describeAll(phases.phases()),
              (std::vector<std::string>{"working(Looking through WhatsApp Business on this computer…)", "ready"}));
    std::map<std::string, std::string> locations;
    for (const Entry& entry : model.allEntries()) locations[entry.name] = entry.location;
    // The stored name is trimmed to "Family". The chat without a name is shown as its JID's number
    // with a leading "+".
    EXPECT_EQ(locations, (std::map<std::string, std::string>{{"IMG-1.jpg", "Family"}, {"VID-1.mp4", "+491709999999"}}));
    std::set<std::string> chatNames;
    for (const ChatSection& chat : model.chatSections()) chatNames.insert(chat.name);
    EXPECT_EQ(chatNames, (std::set<std::string>{"Family", "+491709999999"}));
}

TEST_F(AppModelScanTest, PhotosWithoutAccessFailsWithTheDeniedText) {
    AppModel model;
    model.setSource(Source::folder(makeBackup()));
    // Scanning on the Chats tab leaves the selection empty.
    model.setTab(Tab::chats);
    await(model.scan());
    ASSERT_TRUE(model.selection().empty());

    // The Chats tab does not exist for the library: the scan shows Duplicates before it lists anything,
    // which selects the extra copies of the sections still held.
    model.setSource(Source::photos());
    std::vector<std::string> tabChanges;
    // Records the phase each time the shown tab changes. It changes once, while the library scan
    // is already working.
    QObject::connect(&model, &AppModel::shownTabChanged,
                     [&] { tabChanges.push_back(describe(model.phase())); });
    await(model.scan());
    EXPECT_EQ(model.tab(), Tab::duplicates);
    EXPECT_EQ(tabChanges, (std::vector<std::string>{"working(Looking through WhatsApp in Pictures…)"}));
    // Switching to Duplicates selected the 2 extras of the folder scan's sections, which are still
    // held.
    EXPECT_EQ(model.selection().size(), 2u);
    // This model has no library, so the scan fails with the denied text, and the earlier 5 entries
    // stay.
    EXPECT_EQ(model.phase(), Phase::failed("Tidlow can't see your Pictures library. Make sure your Pictures folder "
                                           "exists and that Tidlow may read it."));
    EXPECT_EQ(model.allEntries().size(), 5u);
}

TEST_F(AppModelScanTest, PhotosLibraryScan) {
    auto library = std::make_shared<FakePhotosSource>();
    // Item i is id"i", 100+i bytes and dated 1000+i, and it is a video when i is odd.
    for (int i = 0; i < 1234; ++i)
        library->items.push_back(PhotoItem{"id" + std::to_string(i), "IMG-20240101-WA" + std::to_string(i) + ".jpg",
                                           100 + i, i % 2 ? MediaKind::video : MediaKind::image,
                                           Date::fromUnix(1000 + i)});
    const PhotoItem unknown{"not listed", "x.jpg", 5, MediaKind::image, {}};
    // d1 keeps id0 and drops its unknown extra. d2's keeper has no entry, so the whole group goes.
    library->groups = {
        {"d1", library->items[0], {library->items[1], unknown}},  // an extra without an entry is left out
        {"d2", unknown, {library->items[2]}},                     // a keeper without an entry drops the group
    };
    AppModel model(nullptr, library);
    // A folder scan first, so the check below shows that the library scan empties the file list.
    model.setSource(Source::folder(makeBackup()));
    await(model.scan());
    ASSERT_FALSE(model.files().empty());

    model.setSource(Source::photos());
    PhaseRecorder phases(model);
    await(model.scan());
    // The library scan adds a comparing step that names the item count.
    EXPECT_EQ(describeAll(phases.phases()),
              (std::vector<std::string>{"working(Looking through WhatsApp in Pictures…)",
                                        "working(Comparing 1234 photos and videos…)", "ready"}));
    EXPECT_TRUE(model.files().empty());
    EXPECT_EQ(model.photos().size(), 1234u);
    ASSERT_EQ(model.allEntries().size(), 1234u);
    // Item 5: i is odd, so it is a video of 105 bytes dated 1005, and every library entry is
    // placed in "Pictures".
    EXPECT_EQ(model.allEntries()[5], (Entry{"id5", "IMG-20240101-WA5.jpg", "Pictures", 105, MediaKind::video,
                                            Date::fromUnix(1005)}));
    ASSERT_EQ(model.duplicateSections().size(), 1u);
    EXPECT_EQ(model.duplicateSections()[0].keeper.id, "id0");
    EXPECT_EQ(idsOf(model.duplicateSections()[0].extras), (std::vector<std::string>{"id1"}));
    EXPECT_EQ(model.selection().ids(), (std::set<std::string>{"id1"}));
    EXPECT_TRUE(model.chatSections().empty());
    EXPECT_EQ(model.summary().fileCount, 1234);
    // Two kinds, since the items alternate between images and videos.
    EXPECT_EQ(model.summary().bytesByKind.size(), 2u);
    // A library item has no file to show or open.
    EXPECT_EQ(model.fileURL(model.allEntries()[0]), std::nullopt);
    EXPECT_TRUE(model.previewableURLs().empty());
}

TEST_F(AppModelScanTest, OverlappingScansBothPublish) {
    // A has 200 files in one chat and B has one file, so each scan's published size shows which
    // scan published.
    for (int i = 0; i < 200; ++i) file("A/chat/" + std::to_string(i) + ".jpg", "photo " + std::to_string(i));
    file("B/only.jpg", "one photo");
    AppModel model;
    std::vector<size_t> published;
    QObject::connect(&model, &AppModel::allEntriesChanged, [&] { published.push_back(model.allEntries().size()); });

    model.setSource(Source::folder(dir / "A"));
    // The first scan is started but not awaited, so the second starts while the first is still
    // listing.
    QCoro::Task<> first = model.scan();
    model.setSource(Source::folder(dir / "B"));
    QCoro::Task<> second = model.scan();
    // The second scan is awaited first; the first finishes after it.
    await(std::move(second));
    await(std::move(first));

    // Neither scan stops the other: each publishes its own entries when its listing ends.
    EXPECT_EQ(std::multiset<size_t>(published.begin(), published.end()), (std::multiset<size_t>{200, 1}));
    // The list shown is the one published last.
    EXPECT_EQ(model.allEntries().size(), published.back());
    EXPECT_EQ(model.phase(), Phase::ready());
}

TEST_F(AppModelScanTest, AScanWhoseWaitingTaskIsGoneStillPublishes) {
    makeBackup();
    AppModel model;
    model.setSource(Source::folder(dir / "Backup"));
    bool awaited = false;
    {
        // The window's task waits on a scan, then the window goes away with it.
        QObject window;
        // The continuation is tied to `window`, which is destroyed at the end of this block, so
        // the callback never runs.
        QCoro::connect(model.scan(), &window, [&] { awaited = true; });
    }
    // Polls until the scan, which is no longer awaited by anyone, reaches ready.
    ASSERT_TRUE(waitUntil([&] { return model.phase() == Phase::ready(); }));
    EXPECT_FALSE(awaited);
    EXPECT_EQ(model.allEntries().size(), 5u);
}
