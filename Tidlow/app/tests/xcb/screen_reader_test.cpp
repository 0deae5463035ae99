// The program as a screen reader reads it on a desktop: on the xcb platform, with Qt's bridge to the
// accessibility bus on from the start (see tests/support/on-xvfb). Each menu, opened through real events, is a
// menu whose items are its children, read by name with their shortcuts; the program's own plain windows are
// read as windows; the history's list follows the history as it is replaced.
#include <set>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "CleaningRecord.h"
#include "ContentView.h"
#include "HistoryView.h"
#include "MainWindow.h"
#include "Sidebar.h"
#include "app/TidlowApp.h"
#include "model/AppModel.h"
#include "model/CleaningLog.h"
#include "support/ModelTestSupport.h"
#include "support/TempDir.h"

using namespace tidlow;
using namespace tidlow::test;

namespace {

struct Item {
    QString name;
    QString shortcut;
};

/// The items of the menu as the accessibility bus reads them, separators left out.
std::vector<Item> itemsOnBus(QMenu& menu) {
    std::vector<Item> items;
    QAccessibleInterface* onBus = QAccessible::queryAccessibleInterface(&menu);
    if (!onBus) return items;
    for (int i = 0; i < onBus->childCount(); ++i) {
        QAccessibleInterface* item = onBus->child(i);
        if (!item || item->role() == QAccessible::Separator) continue;
        EXPECT_EQ(item->role(), QAccessible::MenuItem) << item->text(QAccessible::Name).toStdString();
        EXPECT_EQ(item->parent(), onBus);
        items.push_back({item->text(QAccessible::Name), item->text(QAccessible::Accelerator)});
    }
    return items;
}

std::string describe(const std::vector<Item>& items) {
    std::string text;
    for (const Item& item : items) text += "[" + item.name.toStdString() + " " + item.shortcut.toStdString() + "] ";
    return text;
}

bool operator==(const Item& a, const Item& b) { return a.name == b.name && a.shortcut == b.shortcut; }

QMenu* openPopup() {
    QMenu* menu = nullptr;
    const bool open = QTest::qWaitFor([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    });
    return open ? menu : nullptr;
}

class ScreenReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        // The accessibility bus, as a desktop session starts it at login (at-spi-bus-launcher, here on the
        // program's own session bus); Qt's bridge waits for it to appear.
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        ASSERT_NE(bus, nullptr) << "no session bus";
        if (!bus->isServiceRegistered(QStringLiteral("org.a11y.Bus"))) {
            ASSERT_TRUE(bus->startService(QStringLiteral("org.a11y.Bus")).isValid()) << "no accessibility bus";
        }
        // The bridge turns accessibility on once it has reached the accessibility bus, as with a screen reader.
        ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 20'000))
            << "Qt's accessibility bridge did not come on";
    }

    TempDir dir;
};

} // namespace

TEST_F(ScreenReaderTest, TheMenuBarsMenusReadTheirItemsWithTheirShortcuts) {
    TidlowApp app;
    MainWindow& main = *app.mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    const struct {
        QString title;
        std::vector<Item> items;
    } menus[] = {
        {"File", {{"Scan Again", "Ctrl+R"}, {"Settings…", "Ctrl+,"}, {"Quit", "Ctrl+Q"}}},
        {"Window", {{"Cleaning History", "Ctrl+Y"}}},
    };
    QMenuBar& bar = *main.menuBar();
    for (const auto& expected : menus) {
        QAction* opener = nullptr;
        for (QAction* action : bar.actions())
            if (action->text().remove('&') == expected.title) opener = action;
        ASSERT_NE(opener, nullptr) << expected.title.toStdString();
        const QPoint at = bar.mapTo(&main, bar.actionGeometry(opener).center());
        QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, at);
        QMenu* menu = openPopup();
        ASSERT_EQ(menu, opener->menu()) << expected.title.toStdString();

        QAccessibleInterface* onBus = QAccessible::queryAccessibleInterface(menu);
        ASSERT_NE(onBus, nullptr);
        EXPECT_EQ(onBus->role(), QAccessible::PopupMenu) << expected.title.toStdString();
        const std::vector<Item> items = itemsOnBus(*menu);
        EXPECT_EQ(items, expected.items) << expected.title.toStdString() << ": " << describe(items);
        menu->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }));
    }
}

TEST_F(ScreenReaderTest, AFolderRowsContextMenuReadsItsItems) {
    dir.write("Backup/a.jpg", "aaaa");
    TidlowApp app;
    MainWindow& main = *app.mainWindow();
    app.model().addFolder(dir / "Backup");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    ASSERT_TRUE(waitUntil([&] { return !app.model().phase().isWorking(); }));
    Sidebar& sidebar = *main.content()->sidebar();
    QTreeWidgetItem* row = sidebar.rowOf(Source::folder(dir / "Backup"));
    ASSERT_NE(row, nullptr);

    QTreeWidget& list = *sidebar.list();
    list.scrollToItem(row);
    const QPoint at = list.viewport()->mapTo(&main, list.visualItemRect(row).center());
    QTest::mouseClick(main.windowHandle(), Qt::RightButton, {}, at);
    QMenu* menu = openPopup();
    ASSERT_NE(menu, nullptr);
    QAccessibleInterface* onBus = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(onBus, nullptr);
    EXPECT_EQ(onBus->role(), QAccessible::PopupMenu);
    const std::vector<Item> items = itemsOnBus(*menu);
    EXPECT_EQ(items, (std::vector<Item>{{"Remove from List", ""}, {"Show in Folder", ""}})) << describe(items);
    menu->close();
}

TEST_F(ScreenReaderTest, TheProgramsPlainWindowsStillReadAsWindows) {
    TidlowApp app;
    for (const QString id : {"history", "settings"}) {
        QWidget* window = app.openWindow(id);
        ASSERT_NE(window, nullptr) << id.toStdString();
        QAccessibleInterface* onBus = QAccessible::queryAccessibleInterface(window);
        ASSERT_NE(onBus, nullptr);
        EXPECT_EQ(onBus->role(), QAccessible::Window) << id.toStdString();
        EXPECT_EQ(onBus->text(QAccessible::Name), window->windowTitle()) << id.toStdString();
        EXPECT_GT(onBus->childCount(), 0) << id.toStdString();
    }
}

// The history window opened while a screen reader runs: its list on the bus follows the history when it is
// replaced by a shorter one. The count and the names are the new rows', and the rows read before are let go
// (their ids no longer answer), so that nothing reads a record that has gone.
TEST_F(ScreenReaderTest, TheHistoryListFollowsTheHistoryWhenItIsReplaced) {
    const auto record = [](const char* name) {
        return CleaningRecord(CleaningRecord::Action::trashed, name, "A", 1000, std::nullopt, std::nullopt,
                              Date::now(), Uuid::random());
    };
    CleaningLog& log = CleaningLog::shared();
    await(log.clear());
    await(log.add({record("first.jpg"), record("second.jpg"), record("third.jpg")}));

    HistoryView view;
    view.resize(640, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(view.list());
    ASSERT_NE(rows, nullptr);
    const auto names = [&] {
        std::set<std::string> read;
        for (int i = 0; i < rows->childCount(); ++i)
            if (QAccessibleInterface* row = rows->child(i))
                read.insert(row->text(QAccessible::Name).section(',', 0, 0).toStdString());
        return read;
    };
    EXPECT_EQ(names(), (std::set<std::string>{"first.jpg", "second.jpg", "third.jpg"}));
    std::vector<QAccessible::Id> readBefore;
    for (int i = 0; i < rows->childCount(); ++i) readBefore.push_back(QAccessible::uniqueId(rows->child(i)));

    await(log.clear());
    await(log.add({record("fourth.jpg")}));
    ASSERT_EQ(view.list()->model()->rowCount(), 1);
    EXPECT_EQ(rows->childCount(), 1);
    EXPECT_EQ(names(), (std::set<std::string>{"fourth.jpg"}));
    for (QAccessible::Id id : readBefore) EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr) << "a row gone";
}
