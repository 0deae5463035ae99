// A session bus that takes connections but never answers: whether the bus answers is found out within a time
// limit, and then the program runs without the bus (no tray item, no notifications, no file manager over the
// bus), says so in the log, and shows its window, which keeps answering.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QTest>
#include <gtest/gtest.h>

#include "MainWindow.h"
#include "app/TidlowApp.h"
#include "desktop/DesktopNotifier.h"
#include "desktop/SessionBusProbe.h"
#include "support/LogCapture.h"
#include "support/ModelTestSupport.h"
#include "support/QuietBus.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace tidlow {
namespace {

using namespace std::chrono_literals;
using Answer = SessionBusProbe::Answer;

/// The threads of this process now.
size_t threadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

TEST(SilentSessionBusTest, TheProbeTellsAnsweringAbsentSilentAndLateBuses) {
    const char* testBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(testBus, nullptr) << "the test program starts a session bus";
    test::TempDir dir;
    struct Case {
        const char* what;
        bool quiet;                    ///< asked through a bus that keeps quiet
        bool answersLate;              ///< which answers through the test's bus after the limit
        std::string address;           ///< else this one
        Answer expected;               ///< within the limit
        bool usableInTheEnd;
    };
    const Case cases[] = {
        {"a bus that answers", false, false, testBus, Answer::answers, true},
        {"no bus at that address", false, false, "unix:path=" + (dir / "no bus here").string(), Answer::absent, true},
        {"a bus that never answers", true, false, {}, Answer::silent, false},
        {"a bus that answers after the limit", true, true, {}, Answer::silent, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::QuietBus quiet;
        const size_t threadsBefore = threadCount();
        const auto start = std::chrono::steady_clock::now();
        SessionBusProbe probe(c.quiet ? quiet.address() : c.address, {500ms, 3s});
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "the question waits for the limit at most";
        // The program asks before any thread runs and may then change its environment: asking starts none.
        EXPECT_LE(threadCount(), threadsBefore);
        EXPECT_EQ(probe.answer(), c.expected);
        EXPECT_EQ(probe.busMayBeUsed(), c.expected != Answer::silent);
        EXPECT_EQ(probe.stillListening(), c.expected == Answer::silent);

        bool calledWhenUsable = false;
        probe.whenUsable(&probe, [&] { calledWhenUsable = true; });
        if (c.answersLate) quiet.answerThrough(testBus);
        EXPECT_EQ(test::await(probe.usable()), c.usableInTheEnd);
        EXPECT_FALSE(probe.stillListening());
        EXPECT_EQ(calledWhenUsable, c.usableInTheEnd);
        if (c.answersLate) {
            // Calls go through a connection of the program's own to the bus that answered.
            QDBusConnection bus = probe.connection();
            ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
            EXPECT_TRUE(bus.interface()->isServiceRegistered("org.freedesktop.DBus"));
        }
        EXPECT_FALSE(quiet.gaveUp());
    }
}

// The first use of the bus in this program: Qt connects once per process, so no other test may come first.
TEST(SilentSessionBusTest, TheWindowShowsAndAnswersWithoutTheBus) {
    test::QuietBus silent;
    test::ScopedEnvironment environment{{"DBUS_SESSION_BUS_ADDRESS", silent.address()}};
    test::LogCapture log;
    // As the program does before it starts: the answer is known before the application is set up.
    const SessionBusProbe& probe = SessionBusProbe::shared({500ms, 1s});
    EXPECT_EQ(probe.answer(), Answer::silent);
    TidlowApp app;
    EXPECT_FALSE(app.hasMenuBarItem());
    bool said = false;
    for (const LogLine& line : log.lines())
        said |= line.category == "desktop" && line.message.find("session bus does not answer") != std::string::npos;
    EXPECT_TRUE(said);

    MainWindow* main = app.mainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(main));
    // A reminder waits for the bus only while it may still answer, then says why it could not be posted.
    DesktopNotifier notifier("app.tidlow.Tidlow");
    const std::optional<std::string> failure = test::await(notifier.post({"size-reminder", "Tidlow", "A reminder"}));
    EXPECT_EQ(failure, "the session bus does not answer");
    EXPECT_FALSE(app.hasMenuBarItem());
    // Qt's own connection to the bus, made on first use (also inside Qt), fails at once instead of waiting.
    EXPECT_FALSE(QDBusConnection::sessionBus().isConnected());
    EXPECT_EQ(silent.connectionsTaken(), 1) << "only the program's own question reached the bus";
    EXPECT_FALSE(silent.gaveUp()) << "something waited on the silent bus until it gave up";
}

} // namespace
} // namespace tidlow
