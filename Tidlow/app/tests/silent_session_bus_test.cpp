// A session bus that takes connections but never answers: whether the bus answers is found out off the main
// thread within a time limit, and then the program runs without the bus (no tray item, no notifications, no
// file manager over the bus), says so in the log, and shows its window, which keeps answering.
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QDBusConnection>
#include <QTest>
#include <gtest/gtest.h>

#include "MainWindow.h"
#include "app/TidlowApp.h"
#include "desktop/DesktopNotifier.h"
#include "desktop/SessionBusProbe.h"
#include "support/LogCapture.h"
#include "support/ModelTestSupport.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace tidlow {
namespace {

namespace fs = std::filesystem;
using Answer = SessionBusProbe::Answer;

/// A bus address where a server takes every connection and reads what comes, but never writes a byte. It
/// gives up after a time far past any limit of the program, closing every connection, so that whatever waits
/// on it is let go and the test fails instead of hanging; `gaveUp()` then tells.
class SilentBus {
public:
    SilentBus() {
        socketPath_ = dir_ / "bus";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 16), 0);
        server_ = std::thread([this] { serve(); });
    }
    ~SilentBus() {
        stop_ = true;
        server_.join();
    }

    std::string address() const { return "unix:path=" + socketPath_.string(); }
    bool gaveUp() const { return gaveUp_; }

private:
    void serve() {
        std::vector<int> clients;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (!stop_ && std::chrono::steady_clock::now() < giveUp) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (int client : clients) fds.push_back({client, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) clients.push_back(client);
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                char ignored[4096];
                if (fds[i].revents & POLLIN) (void)!::read(fds[i].fd, ignored, sizeof ignored);
            }
        }
        gaveUp_ = !stop_;
        for (int client : clients) ::close(client);
        ::close(listener_);
    }

    test::TempDir dir_;
    fs::path socketPath_;
    int listener_ = -1;
    std::thread server_;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> gaveUp_ = false;
};

TEST(SilentSessionBusTest, TheProbeTellsAnsweringAbsentAndSilentBuses) {
    const char* testBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(testBus, nullptr) << "the test program starts a session bus";
    SilentBus silent;
    test::TempDir dir;
    struct Case {
        const char* what;
        std::string address;
        Answer expected;
    };
    const Case cases[] = {
        {"a bus that answers", testBus, Answer::answers},
        {"no bus at that address", "unix:path=" + (dir / "no bus here").string(), Answer::absent},
        {"a bus that never answers", silent.address(), Answer::silent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionBusProbe probe(c.address, std::chrono::milliseconds(500));
        EXPECT_EQ(probe.answer(), Answer::unknown) << "asked off the main thread";
        ASSERT_TRUE(test::waitUntil([&] { return probe.answer() != Answer::unknown; }));
        EXPECT_EQ(probe.answer(), c.expected);
        EXPECT_EQ(probe.busMayBeUsed(), c.expected != Answer::silent);
    }
    EXPECT_FALSE(silent.gaveUp());
}

// The first use of the bus in this program: Qt connects once per process, so no other test may come first.
TEST(SilentSessionBusTest, TheWindowShowsAndAnswersWithoutTheBus) {
    SilentBus silent;
    test::ScopedEnvironment environment{{"DBUS_SESSION_BUS_ADDRESS", silent.address()}};
    test::LogCapture log;
    TidlowApp app;
    ASSERT_TRUE(test::waitUntil([] { return SessionBusProbe::shared().answer() != Answer::unknown; }));
    EXPECT_EQ(SessionBusProbe::shared().answer(), Answer::silent);
    EXPECT_FALSE(app.hasMenuBarItem());
    bool said = false;
    for (const LogLine& line : log.lines())
        said |= line.category == "desktop" && line.message.find("session bus does not answer") != std::string::npos;
    EXPECT_TRUE(said);

    MainWindow* main = app.mainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(main));
    // A reminder says why it could not be posted instead of waiting.
    DesktopNotifier notifier("app.tidlow.Tidlow");
    const std::optional<std::string> failure = test::await(notifier.post({"size-reminder", "Tidlow", "A reminder"}));
    EXPECT_EQ(failure, "the session bus does not answer");
    // Qt's own connection to the bus, made on first use (also inside Qt), fails at once instead of waiting.
    EXPECT_FALSE(QDBusConnection::sessionBus().isConnected());
    EXPECT_FALSE(silent.gaveUp()) << "something waited on the silent bus until it gave up";
}

} // namespace
} // namespace tidlow
