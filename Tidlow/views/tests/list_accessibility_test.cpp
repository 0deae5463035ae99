// The result lists as a screen reader and a keyboard user meet them, over the real model and real files:
// headers read with their counts and open and close, their painted "Select All" / "Deselect" and a row's
// picture are buttons that can be pressed, a row's check box has a state (a kept copy has none), and the
// keys open, close and tick without a mouse. All through Qt's accessibility interfaces and real key events.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <QAccessible>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include "ChatsList.h"
#include "ClutterList.h"
#include "DuplicatesList.h"
#include "EntryListModel.h"
#include "EntryListView.h"
#include "EntryRowDelegate.h"
#include "model/AppModel.h"
#include "model/ListSections.h"
#include "support/ModelTestSupport.h"
#include "support/ScriptedPhotosSource.h"
#include "support/TempDir.h"

using namespace tidlow;
using namespace tidlow::test;
namespace fs = std::filesystem;

namespace {

/// The list's rows as a screen reader sees them; the first child of a tree is its hidden column header.
QAccessibleInterface* rowOnBus(EntryListView& view, int shownRow) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    return list ? list->child(shownRow + 1) : nullptr;
}

void act(QAccessibleInterface* element, const QString& action) {
    ASSERT_NE(element, nullptr);
    ASSERT_NE(element->actionInterface(), nullptr);
    ASSERT_TRUE(element->actionInterface()->actionNames().contains(action)) << action.toStdString();
    element->actionInterface()->doAction(action);
}

/// `count` groups of copies, each a kept copy and `extras` extra ones. Made in memory: the list reads its rows
/// from them and from nothing else.
std::shared_ptr<const std::vector<DuplicateSection>> groupsOfCopies(int count, int extras) {
    auto groups = std::make_shared<std::vector<DuplicateSection>>();
    groups->reserve(static_cast<size_t>(count));
    const auto copy = [](int group, int copy) {
        const std::string name = "g" + std::to_string(group) + "-" + std::to_string(copy) + ".jpg";
        return Entry{"/photos/" + name, name, "Family", 1000 + group, MediaKind::image, Date::fromUnix(group)};
    };
    for (int group = 0; group < count; ++group) {
        DuplicateSection section{copy(group, 0), {}};
        for (int extra = 1; extra <= extras; ++extra) section.extras.push_back(copy(group, extra));
        groups->push_back(std::move(section));
    }
    return groups;
}

void showGroups(EntryListView& view, std::shared_ptr<const std::vector<DuplicateSection>> groups) {
    view.listModel().setSections(duplicateListSections(*groups), groups);
}

class ListAccessibilityTest : public ::testing::Test {
protected:
    TempDir dir;
    AppModel model;

    /// Chats "Greetings" (three files of 1000 bytes) and "Work" (one of 500 bytes), scanned on the Chats tab.
    void scanChats() {
        for (int i = 0; i < 3; ++i) dir.write("Chats/Greetings/g" + std::to_string(i) + ".opus", std::string(1000, 'g'));
        dir.write("Chats/Work/w.opus", std::string(500, 'w'));
        model.setTab(Tab::chats);
        model.setSource(Source::folder(dir / "Chats"));
        await(model.scan());
        ASSERT_EQ(model.phase(), Phase::ready()) << describe(model.phase());
    }

    /// The chats of `scanChats`, shown in a chat list of its own.
    ChatsList& showChats() {
        scanChats();
        chats = std::make_unique<ChatsList>(model, 200);
        chats->resize(800, 500);
        chats->show();
        return *chats;
    }

private:
    std::unique_ptr<ChatsList> chats;  // after the model, so that it goes first
};

} // namespace

TEST_F(ListAccessibilityTest, ChatHeadersReadTheirCountsOpenAndPressTheirButton) {
    ChatsList& list = showChats();
    EntryListView& view = *list.list();
    QAccessibleInterface* bus = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->role(), QAccessible::Tree);
    EXPECT_EQ(bus->childCount(), 1 + 2) << "the hidden header and two closed chats";

    QAccessibleInterface* greetings = rowOnBus(view, 0);
    ASSERT_NE(greetings, nullptr);
    EXPECT_EQ(greetings->text(QAccessible::Name), "Greetings, 3 files, 3 KB");
    EXPECT_EQ(rowOnBus(view, 1)->text(QAccessible::Name), "Work, 1 file, 500 bytes");
    EXPECT_TRUE(greetings->state().expandable);
    EXPECT_FALSE(greetings->state().expanded);

    // The painted button is a button on the bus, named as it reads.
    ASSERT_EQ(greetings->childCount(), 1);
    QAccessibleInterface* button = greetings->child(0);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), "Select All");
    EXPECT_TRUE(view.viewport()->rect().contains(view.viewport()->mapFromGlobal(button->rect().center())));
    act(button, QAccessibleActionInterface::pressAction());
    EXPECT_EQ(model.selection().size(), 3u);
    EXPECT_EQ(button->text(QAccessible::Name), "Deselect");

    // Opening the chat lists its files under it, ticked.
    act(greetings, QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(list.isExpanded("Greetings"));
    QAccessibleInterface* opened = rowOnBus(view, 0);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->state().expanded);
    EXPECT_EQ(bus->childCount(), 1 + 2 + 3);
    QAccessibleInterface* file = rowOnBus(view, 1);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->role(), QAccessible::TreeItem);
    EXPECT_TRUE(file->state().checkable);
    EXPECT_TRUE(file->state().checked);
    EXPECT_EQ(bus->indexOfChild(file), 2);
    act(file, QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(model.selection().size(), 2u);
    EXPECT_FALSE(file->state().checked);

    // The row's picture is the preview's button.
    ASSERT_EQ(file->childCount(), 1);
    QAccessibleInterface* picture = file->child(0);
    EXPECT_EQ(picture->text(QAccessible::Name), "Preview");
    act(picture, QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitUntil([&] { return model.previewURL().has_value(); }));
    EXPECT_EQ(model.previewURL()->parent_path(), dir / "Chats/Greetings");
}

TEST_F(ListAccessibilityTest, KeysOpenCloseAndTickWithoutAMouse) {
    ChatsList& list = showChats();
    EntryListView& view = *list.list();
    view.setFocus();
    view.setCurrentIndex(view.listModel().sectionIndex(0));
    auto current = [&] { return view.currentIndex(); };
    auto currentIsHeader = [&](int section) {
        return current().isValid() && !current().parent().isValid() && current().row() == section;
    };

    struct Step {
        const char* name;
        Qt::Key key;
        std::function<bool()> expected;
    };
    const Step steps[] = {
        {"Right opens the chat and stays on it", Qt::Key_Right,
         [&] { return list.isExpanded("Greetings") && currentIsHeader(0); }},
        {"Space on the header selects the whole chat", Qt::Key_Space,
         [&] { return model.selection().size() == 3u && currentIsHeader(0); }},
        {"Down goes to the first file", Qt::Key_Down,
         [&] { return current().parent().isValid() && current().row() == 0; }},
        {"Space unticks the file", Qt::Key_Space, [&] { return model.selection().size() == 2u; }},
        {"Left on a file goes to its chat", Qt::Key_Left,
         [&] { return currentIsHeader(0) && list.isExpanded("Greetings"); }},
        {"Left closes the chat", Qt::Key_Left, [&] { return !list.isExpanded("Greetings") && currentIsHeader(0); }},
        {"Return opens it again", Qt::Key_Return, [&] { return list.isExpanded("Greetings") && currentIsHeader(0); }},
        {"Return closes it", Qt::Key_Return, [&] { return !list.isExpanded("Greetings") && currentIsHeader(0); }},
    };
    for (const Step& step : steps) {
        QTest::keyClick(&view, step.key);
        EXPECT_TRUE(step.expected()) << step.name;
    }
}

TEST_F(ListAccessibilityTest, KeptCopyHasNoCheckBoxAndTheExtraOneHas) {
    dir.write("Chats/A/photo.jpg", std::string(2000, 'p'));
    dir.write("Chats/B/photo.jpg", std::string(2000, 'p'));
    model.setTab(Tab::duplicates);
    model.setSource(Source::folder(dir / "Chats"));
    await(model.scan());
    ASSERT_EQ(model.phase(), Phase::ready()) << describe(model.phase());
    DuplicatesList list(model);
    list.resize(800, 500);
    list.show();
    model.setSelection({});

    EntryListView& view = *list.list();
    QAccessibleInterface* header = rowOnBus(view, 0);
    ASSERT_NE(header, nullptr);
    EXPECT_FALSE(header->state().expandable) << "duplicate groups are always open";
    QAccessibleInterface* kept = rowOnBus(view, 1);
    QAccessibleInterface* extra = rowOnBus(view, 2);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(extra, nullptr);
    EXPECT_FALSE(kept->state().checkable);
    EXPECT_TRUE(extra->state().checkable);
    // Qt's bridge to the accessibility bus passes "checked" on but not "checkable": the kept copy says so itself.
    EXPECT_EQ(kept->text(QAccessible::Description), "Kept: the oldest copy");
    EXPECT_EQ(extra->text(QAccessible::Description), "");
    EXPECT_FALSE(extra->state().checked);
    act(extra, QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(extra->state().checked);
    EXPECT_EQ(model.selection().size(), 1u);
}

// A list of many groups measures its rows for the scroll range a turn of the event loop after it shows them:
// meanwhile a screen reader reads every row, an action acts on its own file and a key that moves to a row
// shows it; afterwards the list scrolls exactly to its last row.
TEST_F(ListAccessibilityTest, ManyDuplicateGroupsReadActAndScrollBeforeAndAfterTheirMeasuring) {
    const int groups = 40;
    for (int i = 0; i < groups; ++i) {
        const std::string bytes(1000 + i, 'd');
        dir.write("Chats/A/g" + std::to_string(i) + ".jpg", bytes);
        dir.write("Chats/B/g" + std::to_string(i) + ".jpg", bytes);
    }
    model.setTab(Tab::duplicates);
    model.setSource(Source::folder(dir / "Chats"));
    await(model.scan());
    ASSERT_EQ(model.phase(), Phase::ready()) << describe(model.phase());
    const int shownRows = groups * 3;

    DuplicatesList list(model);
    list.resize(800, 500);
    list.show();
    EntryListView& view = *list.list();
    EntryListModel& rows = view.listModel();
    const QModelIndex lastRow = rows.index(1, 0, rows.index(groups - 1, 0));
    const std::string lastFile = lastRow.data(EntryListModel::EntryIdRole).toString().toStdString();

    // At once: every row is read, and ticking the last one acts on its own file.
    QAccessibleInterface* onBus = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(onBus, nullptr);
    EXPECT_EQ(onBus->childCount(), shownRows + 1);  // with the hidden column header
    QAccessibleInterface* last = rowOnBus(view, shownRows - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->text(QAccessible::Name), lastRow.data(Qt::AccessibleTextRole).toString());
    model.setSelection({});
    act(last, QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(model.selection().ids(), (std::set<std::string>{lastFile}));

    // After the measuring: the end of the scroll range shows the last row whole at the bottom.
    QScrollBar& scroll = *view.verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scroll.maximum() > 0; }, 5'000));
    scroll.setValue(scroll.maximum());
    EXPECT_EQ(view.visualRect(lastRow).bottom(), view.viewport()->height() - 1);

    // A key that moves to the last row before the measuring scrolls it into view.
    DuplicatesList another(model);
    another.resize(800, 500);
    another.show();
    EntryListView& anotherView = *another.list();
    anotherView.setCurrentIndex(anotherView.listModel().index(0, 0));
    QTest::keyClick(&anotherView, Qt::Key_End);
    const QModelIndex anotherLast = anotherView.listModel().index(1, 0, anotherView.listModel().index(groups - 1, 0));
    EXPECT_EQ(anotherView.currentIndex(), anotherLast);
    EXPECT_GT(anotherView.verticalScrollBar()->value(), 0);
    EXPECT_TRUE(anotherView.viewport()->rect().intersects(anotherView.visualRect(anotherLast)));
}

TEST_F(ListAccessibilityTest, ClutterHeadersReadTheirCountsAndOpenFromTheBus) {
    auto library = std::make_shared<ScriptedPhotosSource>();
    library->items = {{"night", "IMG_2.jpg", 2000, MediaKind::image, Date::fromUnix(2000)},
                      {"dusk", "IMG_3.jpg", 1000, MediaKind::image, Date::fromUnix(3000)}};
    library->clutterKinds = {{"night", {ClutterKind::dark}}, {"dusk", {ClutterKind::dark}}};
    AppModel photos(nullptr, library);
    ClutterList list(photos);
    list.resize(800, 500);
    list.show();
    photos.setSource(Source::photos());
    await(photos.scan());
    ASSERT_EQ(photos.phase(), Phase::ready()) << describe(photos.phase());
    photos.setTab(Tab::clutter);
    ASSERT_TRUE(waitUntil([&] { return list.state() == AnalysisListState::results; }));

    EntryListView& view = *list.list();
    QAccessibleInterface* dark = rowOnBus(view, 0);
    ASSERT_NE(dark, nullptr);
    EXPECT_EQ(dark->text(QAccessible::Name), "Too dark, 2 files, 3 KB");
    EXPECT_FALSE(dark->state().expanded);
    act(dark, QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(list.isExpanded(ClutterKind::dark));
    EXPECT_TRUE(rowOnBus(view, 0)->state().expanded);
    act(rowOnBus(view, 0)->child(0), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(photos.selection().size(), 2u);
}

TEST_F(ListAccessibilityTest, PictureSaysItOpensThePreview) {
    ChatsList& list = showChats();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.setExpanded("Greetings", true);
    EntryListView& view = *list.list();
    const QModelIndex file = view.listModel().index(0, 0, view.listModel().sectionIndex(0));
    const QPoint picture = view.rowDelegate().layout(rowOption(view, file), file).thumbnail.center();
    QHelpEvent help(QEvent::ToolTip, picture, view.viewport()->mapToGlobal(picture));
    QApplication::sendEvent(view.viewport(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "Preview");
    QToolTip::hideText();
}

// The rows a screen reader reads are the rows the list shows, in its order, and on screen where the list shows
// them, after each way they change: rows opened and closed one at a time, every group opened at once, the list
// scrolled, the groups replaced by fewer.
TEST_F(ListAccessibilityTest, RowsOnTheBusFollowTheListAsItOpensClosesAndIsReplaced) {
    EntryListView view(model);
    view.resize(800, 500);
    view.show();
    showGroups(view, groupsOfCopies(8, 2));
    EntryListModel& rows = view.listModel();
    const struct {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"every group closed", [] {}},
        {"one group opened", [&] { view.expand(rows.sectionIndex(1)); }},
        {"another one opened", [&] { view.expand(rows.sectionIndex(3)); }},
        {"the first one closed again", [&] { view.collapse(rows.sectionIndex(1)); }},
        {"every group opened at once", [&] { view.expandEverySection(); }},
        {"scrolled to the end", [&] {
             QCoreApplication::processEvents();  // the scroll range, measured a turn later
             view.scrollToBottom();
         }},
        {"replaced by fewer groups", [&] { showGroups(view, groupsOfCopies(3, 1)); }},
        {"those opened at once", [&] { view.expandEverySection(); }},
        {"the last one closed", [&] { view.collapse(rows.sectionIndex(2)); }},
    };
    QAccessibleInterface* onBus = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(onBus, nullptr);
    for (const auto& step : steps) {
        step.change();
        // The list's own order: each row shown, from the top.
        std::vector<QModelIndex> shown;
        for (QModelIndex row = rows.index(0, 0); row.isValid(); row = view.indexBelow(row)) shown.push_back(row);
        ASSERT_EQ(onBus->childCount(), 1 + static_cast<int>(shown.size())) << step.name;
        for (size_t i = 0; i < shown.size(); ++i) {
            const int position = 1 + static_cast<int>(i);
            QAccessibleInterface* row = onBus->child(position);
            ASSERT_NE(row, nullptr) << step.name << ", row " << i;
            EXPECT_EQ(row->text(QAccessible::Name), view.rowDelegate().accessibleRowName(view, shown[i]))
                << step.name << ", row " << i;
            EXPECT_EQ(onBus->indexOfChild(row), position) << step.name << ", row " << i;
            EXPECT_EQ(row->state().offscreen, !view.visualRect(shown[i]).intersects(view.viewport()->rect()))
                << step.name << ", row " << i;
            EXPECT_EQ(row->childCount(), static_cast<int>(view.rowDelegate().rowControls(view, shown[i]).size()))
                << step.name << ", row " << i;
        }
        EXPECT_EQ(onBus->child(1 + static_cast<int>(shown.size())), nullptr) << step.name;
    }
}

// A screen reader asks for a list's rows one at a time: finding a row by its position, the row's position and
// the number of rows cost about the same in a list of 16,000 groups as in one of 40. Compared with each other,
// not with a clock: the best of a few runs of each, within a generous factor (it was 400 times before the positions were kept).
TEST_F(ListAccessibilityTest, FindingRowsCostsTheSameInALongListAsInAShortOne) {
    using Clock = std::chrono::steady_clock;
    const auto lookups = [](QAccessibleInterface& list) {
        const int rows = list.childCount() - 1;
        // The same number of rows in both lists, spread over the whole list, each read ten times.
        const int distinct = std::min(rows, 100);
        int found = 0;
        for (int i = 0; i < 1000; ++i) {
            const int position = 1 + static_cast<int>(static_cast<int64_t>(i % distinct) * rows / distinct);
            QAccessibleInterface* row = list.child(position);
            found += row && list.indexOfChild(row) == position && list.childCount() == rows + 1;
        }
        return found;
    };
    const auto best = [&](EntryListView& view, std::chrono::nanoseconds enough) {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
        EXPECT_EQ(lookups(*list), 1000);  // the rows' interfaces are made once, at a screen reader's first reading
        auto fastest = Clock::duration::max();
        for (int run = 0; run < 7 && fastest > enough; ++run) {
            const auto start = Clock::now();
            lookups(*list);
            fastest = std::min(fastest, Clock::now() - start);
        }
        return fastest;
    };
    const auto listOf = [&](int groups) {
        auto view = std::make_unique<EntryListView>(model);
        showGroups(*view, groupsOfCopies(groups, 2));
        view->expandEverySection();
        return view;
    };

    const auto shortList = listOf(40);
    const auto longList = listOf(16'000);
    const auto few = best(*shortList, std::chrono::nanoseconds(0));
    const auto many = best(*longList, 4 * few);
    EXPECT_LE(many, 4 * few) << "1,000 lookups: " << few.count() / 1000 << " µs among 40 groups, "
                             << many.count() / 1000 << " µs among 16,000";
}
