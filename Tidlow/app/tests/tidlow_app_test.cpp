// The application's windows: opened by identifier, made once, brought back when opened again; the main
// window's size limit and its Scan Again item following the phase.
#include <functional>

#include <QAction>
#include <QTest>
#include <gtest/gtest.h>

#include "ContentView.h"
#include "MainWindow.h"
#include "app/TidlowApp.h"
#include "model/AppModel.h"
#include "support/ModelTestSupport.h"
#include "support/TempDir.h"

using namespace tidlow;
using namespace tidlow::test;

// openWindow makes each window once per identifier and returns that same widget on every later
// call; an unknown identifier gives nullptr.
TEST(TidlowAppTest, WindowsOpenByIdentifierOnceEach) {
    TidlowApp app;
    QWidget* history = app.openWindow("history");
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->windowTitle(), "Cleaning History");
    EXPECT_GE(history->minimumWidth(), 560);
    history->close();
    // Closing only hides the window, so opening it again shows the same widget.
    EXPECT_EQ(app.openWindow("history"), history);  // the same window, shown again
    EXPECT_TRUE(history->isVisible());
    EXPECT_EQ(app.openWindow("nothing-of-that-name"), nullptr);

    MainWindow* main = app.mainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->windowTitle(), "Tidlow");
    // The content below the menu bar keeps the whole minimum.
    main->resize(100, 100);
    QCoreApplication::processEvents();
    EXPECT_GE(main->content()->width(), 820);
    EXPECT_GE(main->content()->height(), 520);
    // The history shortcut asks the application for the same history window.
    main->historyAction()->trigger();
    EXPECT_EQ(app.window("history"), history);
}

TEST(TidlowAppTest, ScanAgainIsDisabledExactlyWhileWorking) {
    TempDir dir;
    dir.write("Backup/a.jpg", "aaaa");
    TidlowApp app;
    app.model().setSource(Source::folder(dir / "Backup"));
    MainWindow* main = app.mainWindow();  // showing it starts the scan, which is working at once
    ASSERT_TRUE(app.model().phase().isWorking());
    EXPECT_FALSE(main->scanAgainAction()->isEnabled());
    // waitUntil polls until the scan reaches ready, and only then should the action be enabled
    // again.
    ASSERT_TRUE(waitUntil([&] { return app.model().phase() == Phase::ready(); }));
    EXPECT_TRUE(main->scanAgainAction()->isEnabled());
    EXPECT_EQ(main->scanAgainAction()->shortcut(), QKeySequence("Ctrl+R"));
}

TEST(TidlowAppTest, CommandKeysWorkInEveryWindowWhileTheMainOneIsClosed) {
    TempDir dir;
    dir.write("Backup/a.jpg", "aaaa");
    TidlowApp app;
    app.model().setSource(Source::folder(dir / "Backup"));
    struct Case {
        const char* name;
        const char* pressedIn;
        int key;
        std::function<bool()> done;
    };
    // The Ctrl+R case counts as done when the scan identifier has changed and the new scan is
    // ready, so the identifier is taken before any key is pressed.
    const Uuid scanBefore = app.model().scanID();
    const Case cases[] = {
        {"Ctrl+Y in the settings window opens the history", "settings", Qt::Key_Y,
         [&] { return app.window("history") && app.window("history")->isVisible(); }},
        {"Ctrl+, in the history window opens the settings", "history", Qt::Key_Comma,
         [&] { return app.window("settings") && app.window("settings")->isVisible(); }},
        {"Ctrl+R in the history window scans again", "history", Qt::Key_R,
         [&] { return app.model().scanID() != scanBefore && app.model().phase() == Phase::ready(); }},
    };
    for (const Case& c : cases) {
        // Both windows are closed first, so each case starts with neither one visible and its
        // check can only pass if the key opened the window.
        for (const char* id : {"history", "settings"})
            if (QWidget* window = app.window(id)) window->close();
        QWidget* window = app.openWindow(c.pressedIn);
        ASSERT_NE(window, nullptr) << c.name;
        ASSERT_FALSE(app.window("main")->isVisible()) << c.name;
        // The key click goes to the active window, so the test waits until this window is active
        // before pressing the key.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << c.name;
        QTest::keyClick(window, static_cast<Qt::Key>(c.key), Qt::ControlModifier);
        EXPECT_TRUE(waitUntil(c.done)) << c.name;
    }
}
