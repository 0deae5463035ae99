// The program on a real display (Xvfb, the xcb platform) with the accessibility bridge on, as on a desktop.
// With a session bus that takes connections but never answers, the window shows within the probe's limit and
// Qt's own bridge keeps off the bus; whatever the bus does, closing the last window ends the program unless
// the tray item or the reminders keep it running.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <gtest/gtest.h>

#include "support/QuietBus.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

namespace tidlow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The probe's limit (5 s) and a generous margin for a start-up on a busy machine; without the probe's answer
// before Qt starts, the accessibility bridge waits on the bus for over a minute.
constexpr auto windowBound = 25s;

/// Surroundings of one launch: its own home, settings and runtime folder, on the given display and bus.
QProcessEnvironment programEnvironment(const test::TempDir& dir, const std::string& display, const std::string& bus) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const auto set = [&](const char* name, const fs::path& value) {
        environment.insert(QString::fromLatin1(name), QString::fromStdString(value.string()));
    };
    set("HOME", dir / "home");
    set("XDG_CONFIG_HOME", dir / "home/.config");
    set("XDG_DATA_HOME", dir / "home/.local/share");
    set("XDG_CACHE_HOME", dir / "home/.cache");
    set("XDG_RUNTIME_DIR", dir / "runtime");
    fs::create_directories(dir / "home/.config/Tidlow");
    fs::create_directories(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all);
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(bus));
    return environment;
}

void end(QProcess& program) {
    if (program.state() == QProcess::NotRunning) return;
    program.terminate();
    if (!program.waitForFinished(10'000)) {
        program.kill();
        program.waitForFinished();
    }
}

// The window shows soon whatever the bus does, and closing it ends the program exactly when nothing is left
// running: no tray item shown and no reminders on.
TEST(SessionBusDisplayTest, TheWindowShowsSoonAndClosingTheLastWindowQuitsOnlyWithNothingLeftRunning) {
    test::XvfbDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb could not be started";
    const char* remindersOn = "[General]\nsizeReminder=\"@ByteArray({\\\"limitBytes\\\":2000000000})\"\n";
    struct Case {
        const char* what;
        bool silentBus;        ///< else the test program's bus, which answers
        bool trayHost;         ///< a tray host runs on the display
        const char* settings;  ///< the settings file's content
        bool keepsRunning;
    };
    const Case cases[] = {
        {"a silent bus, reminders off", true, false, "", false},
        {"a silent bus, reminders on", true, false, remindersOn, true},
        {"a bus that answers, the tray item shown, reminders off", false, true, "", true},
        {"a bus that answers, no tray host, reminders off", false, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::QuietBus silent;
        const QProcessEnvironment environment = programEnvironment(
            dir, display.name(), c.silentBus ? silent.address() : std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS")));
        std::ofstream(dir / "home/.config/Tidlow/Tidlow.conf") << c.settings;
        QProcess trayHost;
        if (c.trayHost) {
            trayHost.setProcessEnvironment(environment);
            trayHost.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top")});
            ASSERT_TRUE(display.waitForSelectionOwner("_NET_SYSTEM_TRAY_S0", 30s)) << "the tray host did not start";
        }

        QProcess program;
        program.setProcessEnvironment(environment);
        const auto start = std::chrono::steady_clock::now();
        program.start(QStringLiteral(TIDLOW_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(30'000));
        const uint32_t window = display.waitForWindow("Tidlow", windowBound);
        const auto shownAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << "window shown after " << shownAfter << " s\n";
        if (!window) {
            end(program);
            FAIL() << "no window within " << windowBound.count() << " s; the program said:\n"
                   << program.readAllStandardError().toStdString();
        }
        if (c.silentBus) EXPECT_EQ(silent.connectionsTaken(), 1) << "only the program's own question reached the bus";
        if (c.trayHost) EXPECT_TRUE(display.waitForEmbeddedWindow("tidlow", windowBound)) << "no tray item";

        display.close(window);
        ASSERT_TRUE(display.waitUntilHidden(window, 10s));
        if (!c.keepsRunning) {
            EXPECT_TRUE(program.waitForFinished(10'000)) << "closing the last window did not end the program";
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program.exitCode(), 0);
        } else {
            QTest::qWait(500);  // what closing the window set off has run by now
            EXPECT_EQ(program.state(), QProcess::Running) << "closing the last window ended the program";
            // Opening Tidlow again shows the window of the running program.
            QProcess again;
            again.setProcessEnvironment(environment);
            again.start(QStringLiteral(TIDLOW_PROGRAM), {});
            EXPECT_TRUE(again.waitForFinished(windowBound.count() * 1000));
            EXPECT_EQ(again.exitCode(), 0);
            EXPECT_NE(display.waitForWindow("Tidlow", windowBound), 0u);
            EXPECT_EQ(program.state(), QProcess::Running);
            end(again);
        }
        end(program);
        end(trayHost);
        EXPECT_FALSE(silent.gaveUp()) << "something waited on the silent bus until it gave up";
    }
}

} // namespace
} // namespace tidlow
