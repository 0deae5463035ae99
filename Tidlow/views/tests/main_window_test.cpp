// The main window over a real AppModel on small real folders: what is enabled when, the sidebar, which scan
// starts when, the confirmation dialogs, the action bar's two forms, the summary bar, the duplicate and
// large-files lists; and one run from a scan to files in the Trash.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "AgeFilter.h"
#include "Calendar.h"
#include "CleaningRecord.h"

#include "ActionBar.h"
#include "ChatsList.h"
#include "ContentView.h"
#include "DuplicatesList.h"
#include "EntryListModel.h"
#include "EntryListView.h"
#include "FullDiskAccessView.h"
#include "LargeFilesList.h"
#include "Sidebar.h"
#include "SummaryBar.h"
#include "UnavailableContentView.h"
#include "model/AppModel.h"
#include "model/CleaningLog.h"
#include "model/Formatting.h"
#include "platform/Workspace.h"
#include "support/ModelTestSupport.h"
#include "support/ScriptedPhotosSource.h"
#include "support/TempDir.h"

using namespace tidlow;
using namespace tidlow::test;
namespace fs = std::filesystem;

namespace {

/// The desktop, as far as the window asks it: which applications run, what was shown.
class FakeWorkspace : public Workspace {
public:
    // Identifiers returned by runningApplicationIdentifiers. A test puts the WhatsApp Business
    // identifier here so that the trash dialog adds its sentence about quitting WhatsApp.
    std::vector<std::string> running;
    // Gets one entry for each showFiles call, in call order. The sidebar test expects exactly one
    // call, holding only the Backup folder.
    std::vector<std::vector<fs::path>> shown;
    void showFiles(const std::vector<fs::path>& files) override { shown.push_back(files); }
    void openFile(const fs::path&) override {}
    std::vector<std::string> runningApplicationIdentifiers() override { return running; }
    // Having no settings link is what makes the full disk access view report that no settings
    // program was found.
    std::optional<SettingsLink> fileAccessSettingsLink() override { return std::nullopt; }
    void openSettings(const SettingsLink&) override {}
};

// Reads each button's accessible name rather than its visible text, so the comparison covers what
// a screen reader announces for each tab segment.
QStringList texts(const QList<QPushButton*>& buttons) {
    QStringList out;
    for (QPushButton* button : buttons) out << button->accessibleName();
    return out;
}

class MainWindowTest : public ::testing::Test {
protected:
    TempDir dir;
    // The model shares these objects, so a test can change what the desktop reports or what the
    // Pictures library holds after the model exists.
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<ScriptedPhotosSource> photos = std::make_shared<ScriptedPhotosSource>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ContentView> content;
    // Counts each phase change that enters a working phase whose text starts with "Looking
    // through", which is one per scan started. Other working phases do not count.
    int scans = 0;
    // This object is the receiver of every lambda connection the tests make, so those lambdas,
    // which capture the fixture, are disconnected when the fixture is destroyed.
    QObject context;  ///< ends the fixture's connections with the fixture

    void SetUp() override {
        // The cleaning log is shared by all tests, so it is emptied before each one. The
        // end-to-end test expects exactly three records, which would fail if earlier tests had
        // left records behind.
        await(CleaningLog::shared().clear());
        // A backup: one photo in three chats (a keeper and two extra copies), a voice note, a large video.
        dir.write("Backup/Family/IMG-1.jpg", std::string(3000, 'p'));
        // Same size and same bytes as the Family photo, so the scan treats the three photos as one
        // duplicate group. Each extra copy is 3000 bytes.
        dir.write("Backup/Work/IMG-1.jpg", std::string(3000, 'p'));
        dir.write("Backup/Friends/IMG-1.jpg", std::string(3000, 'p'));
        // The two voice notes match each other, so they form a second duplicate group. The
        // selected extras then total 3000 + 3000 + 500 = 6500 bytes, the figure the status and
        // summary tests check.
        dir.write("Backup/Family/PTT-1.opus", std::string(500, 'a'));
        dir.write("Backup/Family/PTT-2.opus", std::string(500, 'a'));
        // 6,000,000 bytes is over the 5 MB choice of the large-files picker but under its 20 MB
        // default, so at the default only the empty state shows.
        dir.write("Backup/Work/VID-1.mp4", std::string(6'000'000, 'v'));
        // Older copies are kept: the Family photo is the oldest.
        setAge("Backup/Family/IMG-1.jpg", 300);
        // With ages of 300, 200 and 100 days, the Family photo is the oldest and becomes the
        // keeper. The Work and Friends copies are the extras.
        setAge("Backup/Work/IMG-1.jpg", 200);
        setAge("Backup/Friends/IMG-1.jpg", 100);
        // The first voice note is 50 days old and the second keeps its fresh time, so the second
        // one becomes the extra copy.
        setAge("Backup/Family/PTT-1.opus", 50);
        // The model is built only after the files exist and have their ages, so the first scan
        // sees them as described above.
        model = std::make_unique<AppModel>(workspace, photos);
        // Starting with no custom folders leaves the sidebar with only its two built-in sections
        // until a test calls addFolder.
        model->setCustomFolders({});
        QObject::connect(model.get(), &AppModel::phaseChanged, &context, [this] {
            // Testing the text as well as isWorking keeps the count to scans only.
            if (model->phase().isWorking() && model->phase().text().starts_with("Looking through")) ++scans;
        });
    }
    void TearDown() override {
        // The view holds a reference to the model, so it is destroyed first.
        content.reset();
        // A scan the test started may still be listing; it resumes its model when it ends. As in the
        // application, where the model lives until the process ends, the model is left alive for it.
        (void)model.release();
    }

    // Moves the file's modification time back by whole days. For example, 300 days gives now minus
    // 7200 hours.
    void setAge(const std::string& relative, int days) {
        fs::last_write_time(dir / relative, fs::file_time_type::clock::now() - std::chrono::hours(24 * days));
    }

    /// The window on the backup folder, shown and scanned.
    void showOnBackup(int width = 1100) {
        // Adding the folder makes it the source before the view exists. Showing the view then
        // starts the first scan, of this folder.
        model->addFolder(dir / "Backup");
        content = std::make_unique<ContentView>(*model);
        // 1100 × 700 by default. The smallest-window test passes 820 and then shrinks the height.
        content->resize(width, 700);
        content->show();
        // Blocks until the scan reaches the ready phase. On failure the message names the phase
        // actually reached.
        ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::ready(); })) << describe(model->phase());
    }
    void waitForReady() {
        ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::ready(); })) << describe(model->phase());
    }
    // Entry ids are full path strings. For example, id("Work/IMG-1.jpg") is the temporary folder's
    // Backup/Work/IMG-1.jpg.
    std::string id(const std::string& relative) const { return (dir / "Backup" / relative).string(); }
};

} // namespace

TEST_F(MainWindowTest, EnableRulesFollowThePhaseAndTheSelection) {
    model->addFolder(dir / "Backup");
    content = std::make_unique<ContentView>(*model);
    // Idle, before the window shows: Scan Again works, the picker does not.
    EXPECT_EQ(content->shownDetail(), content->idleView());
    EXPECT_TRUE(content->scanAgainButton()->isEnabled());
    // The first tab segment is disabled while idle, because there are no results yet to pick from.
    EXPECT_FALSE(content->tabButtons().front()->isEnabled());

    content->show();  // the first scan starts, and is working at once
    ASSERT_TRUE(model->phase().isWorking());
    EXPECT_EQ(content->shownDetail(), content->workingView());
    EXPECT_FALSE(content->scanAgainButton()->isEnabled());
    EXPECT_FALSE(content->tabButtons().front()->isEnabled());
    EXPECT_FALSE(content->sidebar()->isEnabled());
    EXPECT_FALSE(content->sidebar()->chooseFolderButton()->isEnabled());
    // The working text names the folder by its last path component, Backup, not by its full path.
    EXPECT_EQ(content->workingView()->findChild<QLabel*>("workingText")->text(), "Looking through Backup…");

    waitForReady();
    EXPECT_EQ(content->shownDetail(), content->resultsView());
    EXPECT_TRUE(content->scanAgainButton()->isEnabled());
    EXPECT_TRUE(content->tabButtons().front()->isEnabled());
    EXPECT_TRUE(content->sidebar()->isEnabled());

    // The scan selected the extra copies (two photos, a voice note): every action can run.
    ActionBar& bar = *content->actionBar();
    // After the scan, the selection is exactly the extra copies: the two newer photos and the
    // newer voice note. No keeper is included.
    EXPECT_EQ(model->selection().ids(),
              (std::set<std::string>{id("Work/IMG-1.jpg"), id("Friends/IMG-1.jpg"), id("Family/PTT-2.opus")}));
    EXPECT_TRUE(bar.saveCopiesButton()->isEnabled());
    EXPECT_TRUE(bar.compressButton()->isEnabled());
    EXPECT_TRUE(bar.trashButton()->isEnabled());
    // Only voice notes: no compression.
    model->setSelection({id("Family/PTT-1.opus"), id("Family/PTT-2.opus")});
    EXPECT_TRUE(bar.saveCopiesButton()->isEnabled());
    EXPECT_FALSE(bar.compressButton()->isEnabled());
    EXPECT_TRUE(bar.trashButton()->isEnabled());
    // Nothing: nothing can run, and Delete opens no dialog.
    model->setSelection({});
    EXPECT_FALSE(bar.saveCopiesButton()->isEnabled());
    EXPECT_FALSE(bar.compressButton()->isEnabled());
    EXPECT_FALSE(bar.trashButton()->isEnabled());
    // With nothing selected, the label still shows the count and the size, formatted from zero
    // bytes.
    EXPECT_EQ(bar.selectionLabel()->text(), QString("0 selected · ") + QString::fromStdString(formatBytes(0)));
    QTest::keyClick(content.get(), Qt::Key_Delete);
    EXPECT_EQ(content->trashDialog(), nullptr);
    model->setSelection({id("Family/PTT-1.opus")});
    // One selected item is enough for the Delete key to open the trash dialog. It is then rejected
    // so that nothing is moved.
    QTest::keyClick(content.get(), Qt::Key_Delete);
    ASSERT_NE(content->trashDialog(), nullptr);
    content->trashDialog()->reject();

    EXPECT_EQ(bar.saveCopiesButton()->toolTip(), "Copy the selected files to a folder or drive, one folder per chat");
    EXPECT_EQ(bar.compressButton()->toolTip(), "Make the selected photos and videos smaller, keeping them in the chat");
    // Unlike the other two buttons, the trash button has no tooltip.
    EXPECT_TRUE(bar.trashButton()->toolTip().isEmpty());
}

TEST_F(MainWindowTest, TabPickerOffersExactlyTheAvailableTabs) {
    showOnBackup();
    // A folder source offers five tabs, with "Large & old" last, so back() reaches that segment
    // below.
    EXPECT_EQ(texts(content->tabButtons()), QStringList({"Duplicates", "Similar", "Clutter", "Chats", "Large & old"}));
    content->tabButtons().back()->click();
    EXPECT_EQ(model->tab(), Tab::large);
    EXPECT_NE(qobject_cast<LargeFilesList*>(content->shownList()), nullptr);

    // Changing the source starts a new scan. The test waits for it before reading the tabs, which
    // now lack Chats.
    model->setSource(Source::photos());
    waitForReady();
    EXPECT_EQ(texts(content->tabButtons()), QStringList({"Duplicates", "Similar", "Clutter", "Large & old"}));
}

TEST_F(MainWindowTest, ScreenReaderTogglingATabSegmentShowsItsList) {
    showOnBackup();
    QAbstractButton* large = content->tabButtons().back();
    // Drives the segment the way a screen reader does, through its accessible interface, rather
    // than clicking it.
    QAccessibleInterface* segment = QAccessible::queryAccessibleInterface(large);
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->text(QAccessible::Name), "Large & old");
    ASSERT_NE(segment->actionInterface(), nullptr);
    ASSERT_TRUE(segment->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    // The toggle action must select the tab and show its list, just as a click does.
    segment->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(segment->state().checked);
    EXPECT_EQ(model->tab(), Tab::large);
    EXPECT_NE(qobject_cast<LargeFilesList*>(content->shownList()), nullptr);
}

TEST_F(MainWindowTest, SidebarSectionsFollowTheFoldersAndOnlyFolderRowsHaveAMenu) {
    // The view is not shown, so no scan runs and the sidebar is checked in its idle state.
    content = std::make_unique<ContentView>(*model);
    QTreeWidget& list = *content->sidebar()->list();
    const auto headers = [&] {
        QStringList out;
        for (int i = 0; i < list.topLevelItemCount(); ++i) out << list.topLevelItem(i)->text(0);
        return out;
    };
    // With no folders added, only the two built-in sections appear.
    EXPECT_EQ(headers(), QStringList({"This Computer", "Pictures library"}));
    EXPECT_EQ(list.topLevelItem(0)->child(0)->text(0), "WhatsApp on this computer");
    EXPECT_EQ(list.topLevelItem(0)->child(1)->text(0), "WhatsApp Business on this computer");
    EXPECT_EQ(list.topLevelItem(1)->child(0)->text(0), "WhatsApp in Pictures");
    // Location rows and section headers get no context menu: contextMenuFor returns null for them.
    EXPECT_EQ(content->sidebar()->contextMenuFor(list.topLevelItem(0)->child(0)), nullptr);
    EXPECT_EQ(content->sidebar()->contextMenuFor(list.topLevelItem(1)->child(0)), nullptr);
    EXPECT_EQ(content->sidebar()->contextMenuFor(list.topLevelItem(0)), nullptr);

    model->addFolder(dir / "Backup");
    EXPECT_EQ(headers(), QStringList({"This Computer", "Pictures library", "Folders"}));
    QTreeWidgetItem* folderRow = list.topLevelItem(2)->child(0);
    EXPECT_EQ(folderRow->text(0), "Backup");
    EXPECT_TRUE(folderRow->isSelected());  // the added folder is the source
    // contextMenuFor returns a new menu. The unique_ptr owns it and destroys it when the test
    // ends.
    std::unique_ptr<QMenu> menu(content->sidebar()->contextMenuFor(folderRow));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Remove from List");
    EXPECT_EQ(menu->actions()[1]->text(), "Show in Folder");
    // "Show in Folder" passes just the folder to the desktop's showFiles.
    menu->actions()[1]->trigger();
    EXPECT_EQ(workspace->shown, (std::vector<std::vector<fs::path>>{{dir / "Backup"}}));
    menu->actions()[0]->trigger();
    EXPECT_EQ(headers(), QStringList({"This Computer", "Pictures library"}));
    // Removing the only folder drops its section, and the source falls back to WhatsApp on this
    // computer.
    EXPECT_EQ(model->source(), Source::mac(WhatsAppLocation::whatsApp));
}

TEST_F(MainWindowTest, ARightClickOnAnotherFolderOpensItsMenuWithoutScanningIt) {
    dir.write("Other/IMG-2.jpg", std::string(100, 'o'));
    // Other is added first. showOnBackup then adds Backup, which becomes the source, so Other is
    // never scanned and the count stays at one.
    model->addFolder(dir / "Other");
    showOnBackup();
    ASSERT_EQ(scans, 1);
    Sidebar& sidebar = *content->sidebar();
    QTreeWidget& list = *sidebar.list();
    QTreeWidgetItem* other = sidebar.rowOf(Source::folder(dir / "Other"));
    ASSERT_NE(other, nullptr);

    // Through the window, as the desktop delivers it: the press, then the context menu event it brings.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(content.get()));
    // The row's center is mapped from the list's viewport into window coordinates, because the
    // click is delivered to the window handle as the platform would deliver it.
    const QPoint at = list.viewport()->mapTo(content.get(), list.visualItemRect(other).center());
    QTest::mouseClick(content->windowHandle(), Qt::RightButton, {}, at);
    // Lets the context menu event that follows the press arrive and open the popup.
    QCoreApplication::processEvents();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    // The right click must leave the source, the row selection and the scan count as they were.
    EXPECT_EQ(model->source(), Source::folder(dir / "Backup"));
    EXPECT_FALSE(other->isSelected());
    EXPECT_TRUE(sidebar.rowOf(Source::folder(dir / "Backup"))->isSelected());
    EXPECT_EQ(scans, 1);

    // Removing it changes nothing else either.
    menu->actions()[0]->trigger();
    // The triggered action does not close the popup by itself here, so it is closed explicitly.
    menu->close();
    EXPECT_EQ(sidebar.rowOf(Source::folder(dir / "Other")), nullptr);
    EXPECT_EQ(model->source(), Source::folder(dir / "Backup"));
    // Queued events are processed before the count is checked, so that a scan started late would
    // still be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(scans, 1);
}

TEST_F(MainWindowTest, WithNoSourceNoSidebarRowIsCurrentEvenWithFocus) {
    // With no source, showing the view starts no scan, so the phase stays idle.
    model->setSource(std::nullopt);
    content = std::make_unique<ContentView>(*model);
    content->show();
    ASSERT_EQ(model->phase(), Phase::idle());
    QTreeWidget& list = *content->sidebar()->list();
    // The focus-in event is sent directly, so the check does not depend on the window getting
    // focus. A list given focus would normally make some row current.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&list, &focusIn);
    EXPECT_EQ(list.currentItem(), nullptr);
    EXPECT_TRUE(list.selectedItems().isEmpty());
}

TEST_F(MainWindowTest, OpenSettingsWithoutASettingsProgramSaysSo) {
    // The fake desktop knows no settings program.
    FullDiskAccessView view(*model);
    view.show();
    view.openSettingsButton()->click();
    auto* box = view.findChild<QMessageBox*>("noSettingsProgram");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "No settings program found");
    // The message box is window-modal and is found as a child by its object name.
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    box->accept();
}

TEST_F(MainWindowTest, ScansStartOnShowOnANewSourceOnTryAgainAndOnScanAgain) {
    showOnBackup();
    EXPECT_EQ(scans, 1);
    // Clicking the row already selected starts nothing.
    Sidebar& sidebar = *content->sidebar();
    QTreeWidgetItem* backup = sidebar.rowOf(Source::folder(dir / "Backup"));
    // Setting the current item and selecting the row that is already the source must not start a
    // second scan.
    sidebar.list()->setCurrentItem(backup);
    backup->setSelected(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(scans, 1);
    // Another row scans it.
    sidebar.list()->setCurrentItem(sidebar.rowOf(Source::mac(WhatsAppLocation::business)));
    ASSERT_TRUE(waitUntil([&] { return scans == 2 && !model->phase().isWorking(); }));
    EXPECT_EQ(content->shownDetail(), content->failedView());
    EXPECT_EQ(content->failedView()->title(), "Couldn't scan");
    EXPECT_TRUE(content->failedView()->description().startsWith("No WhatsApp media here. Is WhatsApp installed and signed in?\n"));
    // The failed view's first button is the retry. It starts a third scan of the same source.
    content->failedView()->findChild<QPushButton*>()->click();
    // Both the count and the end of the working phase are awaited, so each scan has finished
    // before the next one starts.
    ASSERT_TRUE(waitUntil([&] { return scans == 3 && !model->phase().isWorking(); }));
    content->scanAgainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return scans == 4 && !model->phase().isWorking(); }));
}

TEST_F(MainWindowTest, ARescanShowsItsListsAfresh) {
    showOnBackup();
    model->setTab(Tab::chats);
    auto* chats = qobject_cast<ChatsList*>(content->shownList());
    ASSERT_NE(chats, nullptr);
    chats->setExpanded("Family", true);
    // The guarded pointer becomes null once the old list is destroyed, which proves the rescan
    // built a new list rather than reusing the old one.
    QPointer<QWidget> before = chats;

    bool listDuringWork = false;
    QObject::connect(model.get(), &AppModel::phaseChanged, &context, [&] {
        // Records whether any list was shown during the working phase of the rescan.
        if (model->phase().isWorking() && content->shownList()) listDuringWork = true;
    });
    content->scanAgainButton()->click();
    waitForReady();
    EXPECT_FALSE(listDuringWork);
    // The old list can outlive the ready phase briefly, so the test waits until it is gone.
    ASSERT_TRUE(waitUntil([&] { return before.isNull(); }));
    auto* after = qobject_cast<ChatsList*>(content->shownList());
    ASSERT_NE(after, nullptr);
    // The new list starts with every chat collapsed, so the expanded state does not carry over.
    EXPECT_FALSE(after->isExpanded("Family"));
}

TEST_F(MainWindowTest, AFolderNamedLikeMarkupReadsAsItsName) {
    // What a screen reader reads is what shows: markup would be read without its tags.
    const auto labelsShowing = [&](const QString& part) {
        QStringList read;
        for (QLabel* label : content->findChildren<QLabel*>())
            if (label->isVisible() && label->text().contains(part))
                read << QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
        return read;
    };
    const fs::path folder = dir / "<i>Big";
    dir.write("<i>Big/IMG-1.jpg", std::string(100, 'b'));
    model->addFolder(folder);
    content = std::make_unique<ContentView>(*model);
    QStringList whileWorking;
    QObject::connect(model.get(), &AppModel::phaseChanged, &context, [&] {
        // Each working phase change overwrites the capture, so the labels from the last one
        // remain.
        if (model->phase().isWorking()) whileWorking = labelsShowing("<i>Big");
    });
    content->show();
    waitForReady();
    EXPECT_EQ(whileWorking, QStringList{"Looking through <i>Big…"});
    // A tooltip is shown as rich text when it looks like markup: it reads as the folder's path all the same.
    const auto shownToolTip = [](const QString& tip) {
        QTextDocument shown;
        if (Qt::mightBeRichText(tip)) shown.setHtml(tip);
        else shown.setPlainText(tip);
        return shown.toPlainText().toStdString();
    };
    const QList<QTreeWidgetItem*> rows =
        content->sidebar()->list()->findItems("<i>Big", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(rows.size(), 1);
    // Once rendered, the tooltip must read exactly as the folder's path.
    EXPECT_EQ(shownToolTip(rows[0]->toolTip(0)), folder.string());

    // Deleting the folder makes the next scan fail, and the failed view shows the path.
    fs::remove_all(folder);
    content->scanAgainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return model->phase().kind() == Phase::Kind::failed; }));
    const QStringList failed = labelsShowing("<i>Big");
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].endsWith(QString::fromStdString(folder.string()))) << failed[0].toStdString();
}

TEST_F(MainWindowTest, TrashAndCompressionDialogsNameTheCountsAndTheSource) {
    showOnBackup();
    // The selection includes the older voice note. It counts as an item for the trash dialog but
    // not for compression, which sees only the two photos.
    model->setSelection({id("Work/IMG-1.jpg"), id("Friends/IMG-1.jpg"), id("Family/PTT-1.opus")});
    const QString files = "Chats that showed these files will say the media is missing. Empty the Trash to free the space.";

    content->actionBar()->trashButton()->click();
    QMessageBox* trash = content->trashDialog();
    ASSERT_NE(trash, nullptr);
    EXPECT_EQ(trash->windowModality(), Qt::WindowModal);
    EXPECT_EQ(trash->text(), "Move 3 items to the Trash?");
    EXPECT_EQ(trash->informativeText(), files);
    std::map<QString, QMessageBox::ButtonRole> actions;
    // Maps each button's text to its role, so the test can check that roles are assigned by text.
    for (QAbstractButton* button : trash->buttons()) actions[button->text()] = trash->buttonRole(button);
    EXPECT_EQ(actions["Move to Trash"], QMessageBox::DestructiveRole);
    EXPECT_TRUE(actions.count("Save Copies, Then Move to Trash…"));
    // The default button has the reject role, which is why the Return key below cancels.
    EXPECT_EQ(trash->buttonRole(trash->defaultButton()), QMessageBox::RejectRole);
    // Return, pressed out of habit, closes the dialog and moves nothing.
    QTest::keyClick(trash, Qt::Key_Return);
    // Once closed, the dialog is cleared from the view only after events run, so the test waits
    // for it to become null.
    ASSERT_TRUE(waitUntil([&] { return content->trashDialog() == nullptr; }));
    EXPECT_EQ(model->selection().size(), 3u);
    EXPECT_TRUE(model->lastResult() == std::nullopt);
    EXPECT_FALSE(model->phase().isWorking());

    // WhatsApp Business running: the quit sentence follows.
    workspace->running = {"net.whatsapp.WhatsAppSMB"};
    // confirmTrash opens the same dialog the button does, so the wording can be checked again
    // without a click.
    content->confirmTrash();
    ASSERT_NE(content->trashDialog(), nullptr);
    EXPECT_EQ(content->trashDialog()->informativeText(),
              files + "\n\nQuit WhatsApp first so it doesn't keep using the files.");
    content->trashDialog()->reject();
    ASSERT_TRUE(waitUntil([&] { return content->trashDialog() == nullptr; }));

    content->actionBar()->compressButton()->click();
    QMessageBox* compress = content->compressDialog();
    ASSERT_NE(compress, nullptr);
    // Only the two photos count here. The voice note in the selection is left out of the number.
    EXPECT_EQ(compress->text(), "Compress 2 photos and videos?");
    EXPECT_EQ(compress->informativeText(),
              "Photos are resized to 2048 pixels on the long side, and videos to 720p. Quality drops a little; "
              "originals go to the Trash so you can put them back.");
    compress->reject();
    ASSERT_TRUE(waitUntil([&] { return content->compressDialog() == nullptr; }));
    EXPECT_TRUE(model->lastResult() == std::nullopt);
    EXPECT_FALSE(model->phase().isWorking());  // dismissing does nothing

    // The Pictures library never mentions WhatsApp.
    photos->items = {PhotoItem{"p1", "a.jpg", 10, MediaKind::image, Date::fromUnix(0)}};
    model->setSource(Source::photos());
    waitForReady();
    model->setSelection({"p1"});
    content->confirmTrash();
    ASSERT_NE(content->trashDialog(), nullptr);
    EXPECT_EQ(content->trashDialog()->text(), "Move 1 items to the Trash?");
    // For the Pictures library the informative text changes entirely, with no mention of chats or
    // of quitting.
    EXPECT_EQ(content->trashDialog()->informativeText(),
              "You will be asked to confirm. Removed items go to the Trash, from where you can restore them.");
    content->trashDialog()->reject();
}

TEST_F(MainWindowTest, StatusShowsTheSelectionOrTheLastResultWithItsWholeTextAsTooltip) {
    showOnBackup();
    ActionBar& bar = *content->actionBar();
    EXPECT_FALSE(bar.showsResult());
    // The three extras total 3000 + 3000 + 500 = 6500 bytes.
    EXPECT_EQ(bar.selectionLabel()->text(), QString("3 selected · ") + QString::fromStdString(formatBytes(6500)));
    const std::string longMessage(600, 'x');
    // A 600-character result replaces the selection text in the action bar.
    model->finish(longMessage);
    EXPECT_TRUE(bar.showsResult());
    EXPECT_EQ(bar.resultLabel()->text().toStdString(), longMessage);
    // The label and its tooltip both hold the whole message, so nothing is lost even when the
    // label is clipped.
    EXPECT_EQ(bar.resultLabel()->toolTip().toStdString(), longMessage);
    // At most three lines high.
    EXPECT_LE(bar.resultLabel()->maximumHeight(), 3 * bar.resultLabel()->fontMetrics().lineSpacing());
    content->scanAgainButton()->click();  // the next scan clears it
    waitForReady();
    EXPECT_FALSE(bar.showsResult());
}

TEST_F(MainWindowTest, SummaryBarShowsTheFirstKindAlternativeThatFits) {
    showOnBackup();
    // A second summary bar on the same model, so that its width can be set without affecting the
    // window's layout.
    SummaryBar bar(*model);
    bar.show();
    const auto alternativeAt = [&](int width) {
        // Resizes the bar, lets its layout run, and reads back which alternative was chosen at
        // that width.
        bar.resize(width, bar.sizeHint().height());
        QCoreApplication::processEvents();
        return bar.shownKindsAlternative();
    };
    // Narrowing the bar step by step shows every kind, then videos and photos, then none, in that order.
    std::vector<int> seen;
    // Steps 10 px at a time from 2000 down to 200, which is 181 widths. Only changes of
    // alternative are recorded, so any return to an earlier alternative would show up as an extra
    // entry.
    for (int width = 2000; width >= 200; width -= 10) {
        const int alternative = alternativeAt(width);
        if (seen.empty() || seen.back() != alternative) seen.push_back(alternative);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(bar.findChild<QLabel*>("fileCount")->text(), "6 files");
    QWidget* duplicates = bar.findChild<QWidget*>("duplicates");
    ASSERT_NE(duplicates, nullptr);
    // The duplicates figure is the 6500 bytes of extra copies: two 3000-byte photos and one
    // 500-byte voice note.
    EXPECT_EQ(duplicates->findChild<QLabel*>("value")->text().toStdString(), formatBytes(6500));
    EXPECT_EQ(duplicates->findChild<QLabel*>("caption")->text(), "in duplicate copies");
}

TEST_F(MainWindowTest, DuplicateGroupsAreHeadedWithTheirCountAndSizeAndKeepTheirOldestCopy) {
    showOnBackup();
    auto* list = qobject_cast<DuplicatesList*>(content->shownList());
    ASSERT_NE(list, nullptr);
    EntryListModel& rows = list->list()->listModel();
    // Two top-level rows: one group for the three photos and one for the two voice notes.
    ASSERT_EQ(rows.rowCount(), 2);  // the photo and the voice notes
    QStringList headers{rows.index(0, 0).data().toString(), rows.index(1, 0).data().toString()};
    EXPECT_TRUE(headers.contains(QString("3 copies · %1 each").arg(QString::fromStdString(formatBytes(3000)))));
    // The order of the groups is not assumed, so the photo group is found by its header.
    const int photoGroup = headers.indexOf(QString("3 copies · %1 each").arg(QString::fromStdString(formatBytes(3000))));
    // The first child of the photo group is its keeper. It must be the Family copy, which at 300
    // days is the oldest.
    const QModelIndex keeper = rows.index(0, 0, rows.index(photoGroup, 0));
    EXPECT_EQ(keeper.data(EntryListModel::EntryIdRole).toString().toStdString(), id("Family/IMG-1.jpg"));
    EXPECT_TRUE(keeper.data(EntryListModel::IsKeeperRole).toBool());
    // The keeper has no checkbox, so it cannot be selected from the list.
    EXPECT_FALSE(rows.flags(keeper) & Qt::ItemIsUserCheckable);

    // Select None, then Select All Extra Copies selects every extra again and no keeper.
    QPushButton* selectNone = nullptr;
    QPushButton* selectAll = nullptr;
    for (QPushButton* button : list->findChildren<QPushButton*>()) {
        if (button->text() == "Select None") selectNone = button;
        if (button->text() == "Select All Extra Copies") selectAll = button;
    }
    ASSERT_TRUE(selectNone && selectAll);
    selectNone->click();
    EXPECT_TRUE(model->selection().empty());
    selectAll->click();
    // Selecting all again gives exactly the set the scan chose, keepers excluded.
    EXPECT_EQ(model->selection().ids(), (std::set<std::string>{id("Work/IMG-1.jpg"), id("Friends/IMG-1.jpg"), id("Family/PTT-2.opus")}));
}

TEST_F(MainWindowTest, TheBarsTextsShowWholeAtTheSmallestWindow) {
    showOnBackup(820);
    // Shrinks the window to 820 × 520 after the scan.
    content->resize(820, 520);
    QCoreApplication::processEvents();
    auto* list = qobject_cast<DuplicatesList*>(content->shownList());
    ASSERT_NE(list, nullptr);
    QLabel* explanation = nullptr;
    for (QLabel* label : list->findChildren<QLabel*>())
        if (label->text() == "The oldest copy of each is kept. Extra copies are selected.") explanation = label;
    ASSERT_NE(explanation, nullptr);
    ASSERT_TRUE(explanation->isVisible());
    // The text passes if it fits on one line at the label's width, or if it wraps and the height
    // needed at that width fits the label's height.
    const bool onOneLine = QFontMetrics(explanation->font()).horizontalAdvance(explanation->text()) <= explanation->width();
    const bool wrappedWhole =
        explanation->wordWrap() && explanation->heightForWidth(explanation->width()) <= explanation->height();
    EXPECT_TRUE(onOneLine || wrappedWhole) << explanation->width() << " x " << explanation->height();
}

TEST_F(MainWindowTest, WithoutDuplicatesTheListSaysSoAndOffersNoButtons) {
    // Deleting the three extras leaves only unique files, so the scan finds no duplicate groups.
    fs::remove(dir / "Backup/Work/IMG-1.jpg");
    fs::remove(dir / "Backup/Friends/IMG-1.jpg");
    fs::remove(dir / "Backup/Family/PTT-2.opus");
    showOnBackup();
    auto* list = qobject_cast<DuplicatesList*>(content->shownList());
    ASSERT_NE(list, nullptr);
    auto* empty = list->findChild<UnavailableContentView*>();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->title(), "No duplicates");
    EXPECT_EQ(empty->description(), "Every file here is unique.");
    // Each button in the list must be hidden when there are no duplicates. The message names any
    // button that is not.
    for (QPushButton* button : list->findChildren<QPushButton*>()) EXPECT_FALSE(button->isVisible()) << button->text().toStdString();
}

TEST_F(MainWindowTest, LargeFilesSizeChoicesSummaryAndSelectAllReplacingTheSelection) {
    showOnBackup();
    model->setTab(Tab::large);
    auto* list = qobject_cast<LargeFilesList*>(content->shownList());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
    QStringList choices;
    for (int i = 0; i < list->sizePicker()->count(); ++i) choices << list->sizePicker()->itemText(i);
    EXPECT_EQ(choices, QStringList({"Any size", "Over 5 MB", "Over 20 MB", "Over 50 MB", "Over 100 MB"}));
    // The picker opens on 20 MB. The largest file is 6,000,000 bytes, so nothing matches.
    EXPECT_EQ(list->sizePicker()->currentText(), "Over 20 MB");

    // Nothing of 20 MB: nothing matches, the bar stays, and Select All empties the selection.
    auto* empty = list->findChild<UnavailableContentView*>();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->title(), "Nothing matches");
    EXPECT_EQ(empty->description(), "Try a smaller size or a shorter age.");
    // "elsewhere" is an id that no list shows. Select All must replace the selection with the
    // shown rows rather than add to it.
    model->setSelection({"elsewhere"});
    QPushButton* selectAll = nullptr;
    for (QPushButton* button : list->findChildren<QPushButton*>())
        if (button->text() == "Select All") selectAll = button;
    ASSERT_NE(selectAll, nullptr);
    selectAll->click();
    EXPECT_TRUE(model->selection().empty());

    // Over 5 MB: one video, with its size; in a narrow bar only the count.
    list->sizePicker()->setCurrentIndex(1);
    emit list->sizePicker()->activated(1);
    EXPECT_EQ(model->largeThresholdMB(), 5);
    EXPECT_EQ(list->shownSummary(), QString("1 file · ") + QString::fromStdString(formatBytes(6'000'000)));
    // A selection made on another tab must also be replaced by Select All, not merged into it.
    model->setSelection({id("Family/IMG-1.jpg")});  // made on another tab
    selectAll->click();
    EXPECT_EQ(model->selection().ids(), (std::set<std::string>{id("Work/VID-1.mp4")}));
    auto* summary = list->findChild<QWidget*>("summary");
    ASSERT_NE(summary, nullptr);
    // Two pixels wider than "1 file · " leaves no room for the size, so only the count is shown.
    summary->resize(QFontMetrics(summary->font()).horizontalAdvance("1 file · ") + 2, summary->height());
    EXPECT_EQ(list->shownSummary(), "1 file");
    // Narrower than the count alone, the count still shows, and the bar never gives it less.
    summary->resize(10, summary->height());
    EXPECT_EQ(list->shownSummary(), "1 file");
    // The summary's minimum size hint is at least the count's width, so a layout never squeezes
    // the summary below it.
    EXPECT_GE(summary->minimumSizeHint().width(), QFontMetrics(summary->font()).horizontalAdvance("1 file"));

    // Any size with any age: every entry, largest first.
    list->sizePicker()->setCurrentIndex(0);
    // Any size, with the fixture's default age filter, shows all six files. The 6,000,000-byte
    // video sorts first.
    emit list->sizePicker()->activated(0);
    EXPECT_EQ(list->list()->listModel().rowCount(), 6);
    EXPECT_EQ(list->list()->listModel().index(0, 0).data(EntryListModel::EntryIdRole).toString().toStdString(), id("Work/VID-1.mp4"));
}

// From a scan to the Trash through the real window: the extra copies are selected by the scan, "Move to
// Trash" is confirmed, and the files are found in the (temporary) Trash, the record in the history and the
// message in the bar.
TEST_F(MainWindowTest, MovingTheExtraCopiesToTheTrashEndToEnd) {
    showOnBackup();
    const std::set<std::string> extras{id("Work/IMG-1.jpg"), id("Friends/IMG-1.jpg"), id("Family/PTT-2.opus")};
    // The test starts from the selection the scan made, without changing it.
    ASSERT_EQ(model->selection().ids(), extras);
    content->actionBar()->trashButton()->click();
    QMessageBox* dialog = content->trashDialog();
    ASSERT_NE(dialog, nullptr);
    for (QAbstractButton* button : dialog->buttons())
        if (button->text() == "Move to Trash") button->click();
    // Waits until the move has finished and has set its result message.
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::ready() && model->lastResult().has_value(); }));

    // The files directory of the trash under the home folder, where the moved files are expected
    // to land.
    const fs::path trash = homeFolder() / ".local/share/Trash/files";
    for (const std::string& extra : extras) EXPECT_FALSE(fs::exists(extra)) << extra;
    EXPECT_TRUE(fs::exists(dir / "Backup/Family/IMG-1.jpg"));
    int trashed = 0;
    // Counted by prefix, because names in the trash can be changed to avoid clashes between the
    // two IMG-1.jpg copies.
    for (const auto& file : fs::directory_iterator(trash))
        if (file.path().filename().string().starts_with("IMG-1")) ++trashed;
    EXPECT_EQ(trashed, 2);
    // One record for each moved file: two photos and one voice note.
    ASSERT_EQ(CleaningLog::shared().records().size(), 3u);
    EXPECT_EQ(CleaningLog::shared().records()[0].action, CleaningRecord::Action::trashed);
    EXPECT_TRUE(content->actionBar()->showsResult());
    EXPECT_EQ(content->actionBar()->resultLabel()->text().toStdString(), *model->lastResult());
    EXPECT_NE(content->actionBar()->resultLabel()->text().indexOf("Moved 3 files to the Trash"), -1);
}

// "Select All" selects the rows drawn, not the list worked out again: with an age filter on, a video that
// crosses the cutoff after the list was drawn is never shown, so it is not selected (and so never trashed).
TEST_F(MainWindowTest, LargeFilesSelectAllSelectsExactlyTheRowsShown) {
    const Calendar calendar = Calendar::current();
    // Positive while the modification time is newer than the cutoff three months before now. It
    // shrinks as time passes, because the cutoff moves forward with now.
    const auto secondsPastCutoff = [&](double modified) {
        return modified - calendar.addingMonths(-3, Date::now())->unixSeconds();
    };
    dir.write("Backup/Family/VID-old.mp4", std::string(6'000'000, 'o'));
    // At 400 days, this video is older than any three-month cutoff, so the age filter always shows
    // it.
    setAge("Backup/Family/VID-old.mp4", 400);
    const fs::path crossing = dir.write("Backup/Friends/VID-crossing.mp4", std::string(6'000'000, 'c'));
    double crossingModified = 0;
    const auto placeJustInsideTheCutoff = [&] {
        // Six seconds newer than the cutoff, so the video is hidden when the list is drawn and
        // crosses the cutoff about six seconds later.
        crossingModified = calendar.addingMonths(-3, Date::now())->unixSeconds() + 6;
        setModified(crossing, crossingModified);
    };
    placeJustInsideTheCutoff();
    showOnBackup();
    // On a slow machine the scan may outlast the margin: the video is then placed again and scanned again.
    for (int tries = 0; tries < 3 && secondsPastCutoff(crossingModified) < 1; ++tries) {
        placeJustInsideTheCutoff();
        await(model->scan());
    }
    model->setTab(Tab::large);
    // At 5 MB, both new videos and Work/VID-1.mp4 pass on size. Only the age filter separates
    // them.
    model->setLargeThresholdMB(5);
    auto* list = qobject_cast<LargeFilesList*>(content->shownList());
    ASSERT_NE(list, nullptr);
    // At least half a second of margin must remain, otherwise the list might be drawn after the
    // crossing and the test would prove nothing.
    ASSERT_GT(secondsPastCutoff(crossingModified), 0.5) << "the scans took too long to draw the list in time";
    model->setAgeFilter(AgeFilter::threeMonths);  // drawn now, before the video crosses the cutoff
    // Only the old video passes the filter. The crossing video and VID-1 are still newer than the
    // cutoff.
    ASSERT_EQ(list->list()->listModel().rowCount(), 1);
    ASSERT_EQ(list->list()->listModel().index(0, 0).data(EntryListModel::EntryIdRole).toString().toStdString(),
              id("Family/VID-old.mp4"));
    // Bounded: the cutoff passes the video within seconds.
    ASSERT_TRUE(waitUntil([&] { return secondsPastCutoff(crossingModified) < 0; }));

    QPushButton* selectAll = nullptr;
    for (QPushButton* button : list->findChildren<QPushButton*>())
        if (button->text() == "Select All") selectAll = button;
    ASSERT_NE(selectAll, nullptr);
    // A real mouse click, so the button's own handler chooses what to select.
    QTest::mouseClick(selectAll, Qt::LeftButton);

    // The crossing video would match the filter if it were worked out again now, but it was never
    // drawn, so it stays unselected.
    EXPECT_EQ(model->selection().ids(), (std::set<std::string>{id("Family/VID-old.mp4")}));
}

namespace tidlow {
namespace {

TEST_F(MainWindowTest, TabReachesEveryActionOfTheWindow) {
    showOnBackup();
    // The window must be active for Tab key presses to move keyboard focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(content.get()));
    ASSERT_FALSE(model->selection().empty()) << "the extra copies are selected, so the action bar's buttons work";
    content->sidebar()->list()->setFocus();
    std::set<QWidget*> reached;
    // Sixty presses are enough to go through the focus chain. The widget focused before each press
    // is recorded, including the starting one.
    for (int press = 0; press < 60; ++press) {
        reached.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    const std::map<std::string, QWidget*> actions = {
        {"Choose Folder…", content->sidebar()->chooseFolderButton()},
        {"Scan Again", content->scanAgainButton()},
        {"the Duplicates list", content->shownList()},
        {"Save Copies…", content->actionBar()->saveCopiesButton()},
        {"Compress…", content->actionBar()->compressButton()},
        {"Move to Trash…", content->actionBar()->trashButton()},
    };
    for (const auto& [name, widget] : actions) {
        // An action counts as reached if it or any of its descendants held focus. Lists take focus
        // in an inner child widget.
        const bool inside = std::any_of(reached.begin(), reached.end(), [&](QWidget* focused) {
            return focused && (focused == widget || widget->isAncestorOf(focused));
        });
        EXPECT_TRUE(inside) << name;
    }
}

} // namespace
} // namespace tidlow
