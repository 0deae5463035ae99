// The application's part of the menu bar monitor: the monitor started at launch, the tray item's menu
// opening the windows by identifier, and the settings window behind Ctrl+, and "Settings…".
#include <QAction>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include "MainWindow.h"
#include "app/TidlowApp.h"
#include "desktop/DesktopSizeMonitor.h"
#include "menubar/MenuBarContent.h"
#include "menubar/MenuBarItem.h"
#include "menubar/SettingsWindow.h"
#include "model/MenuBarItemSetting.h"
#include "model/SizeMonitor.h"
#include "support/ModelTestSupport.h"

namespace tidlow {
namespace {

QAction* actionNamed(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text) return action;
    return nullptr;
}

TEST(AppMenuBarTest, MonitorStartsAtLaunchWithoutAWindow) {
    MenuBarItemSetting::shared().setValue(false);  // no tray item either
    TidlowApp app;
    EXPECT_EQ(app.window("main"), nullptr);
    ASSERT_TRUE(test::waitUntil([] { return desktopSizeMonitor().lastChecked().has_value(); }));
    EXPECT_EQ(desktopSizeMonitor().findChildren<QTimer*>().size(), 1);
    // Made once the session bus has answered, off the main thread.
    ASSERT_TRUE(test::waitUntil([&] { return app.hasMenuBarItem(); }));
    EXPECT_FALSE(app.menuBarItem().trayIcon().isVisible());
    MenuBarItemSetting::shared().setValue(true);
    EXPECT_TRUE(app.menuBarItem().trayIcon().isVisible());
}

TEST(AppMenuBarTest, TrayMenuOpensTheWindowsByIdentifier) {
    TidlowApp app;
    ASSERT_TRUE(test::waitUntil([&] { return app.hasMenuBarItem(); }));
    MenuBarContent& menu = app.menuBarItem().menu();
    actionNamed(menu, "Cleaning History")->trigger();
    QWidget* history = app.window("history");
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->isVisible());

    actionNamed(menu, "Open Tidlow")->trigger();
    ASSERT_NE(app.window("main"), nullptr);
    EXPECT_TRUE(app.window("main")->isVisible());

    actionNamed(menu, "Settings…")->trigger();
    auto* settings = qobject_cast<SettingsWindow*>(app.window("settings"));
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->size(), QSize(500, 520));
    ASSERT_EQ(settings->tabs().count(), 1);
    EXPECT_EQ(settings->tabs().tabText(0), "Reminders");

    // The main window's "Settings…" (Ctrl+,) brings back the same window.
    settings->close();
    MainWindow* main = app.mainWindow();
    EXPECT_EQ(main->settingsAction()->shortcut(), QKeySequence("Ctrl+,"));
    main->settingsAction()->trigger();
    EXPECT_EQ(app.window("settings"), settings);
    EXPECT_TRUE(settings->isVisible());
}

} // namespace
} // namespace tidlow
