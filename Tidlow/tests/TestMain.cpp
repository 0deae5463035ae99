// The main() of every application test program. Nothing a test does may reach the user's own desktop or
// data: everything the program writes goes to a temporary home (settings, application data, the Trash), Qt
// uses its test locations, the application runs on the offscreen platform, and the session bus is a private
// one of this program, so that no request reaches a real file manager. Then GoogleTest runs. However the
// program ends, its temporary folder and its bus do not outlive it.
//
// Built twice: the programs of the desktop layer and the windows (TIDLOW_TEST_WIDGETS) run a QApplication;
// the model's run a QCoreApplication, so that they need Qt Core only, as the model does.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#ifdef TIDLOW_TEST_WIDGETS
#include <QApplication>
#else
#include <QCoreApplication>
#endif
#include <QStandardPaths>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "platform/BackgroundPool.h"
#include "support/LeftoverSweeper.h"
#include "support/TempDir.h"

namespace {

// Starts a session bus daemon of its own and returns its process id; 0 when dbus-daemon is not available
// (then the variable is emptied, so the program finds no bus at all).
pid_t startPrivateSessionBus() {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    FILE* daemon = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    if (!daemon) return 0;
    char address[1024] = {};
    char pid[64] = {};
    const bool read = std::fgets(address, sizeof address, daemon) && std::fgets(pid, sizeof pid, daemon);
    ::pclose(daemon);
    if (!read) return 0;
    std::string text(address);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", text.c_str(), 1);
    return static_cast<pid_t>(std::atol(pid));
}

} // namespace

namespace {

/// Runs the tests in the temporary home; returns their result.
int runTests(int argc, char** argv, const std::filesystem::path& temporary, tidlow::test::LeftoverSweeper& sweeper) {
    const std::filesystem::path home = temporary / "home";
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    const std::filesystem::path runtime = temporary / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The tests' own temporary folders, and what the application writes to the temporary folder, lie inside
    // this program's folder too, so that nothing outlives a program that could not clean up.
    const std::filesystem::path scratch = temporary / "tmp";
    std::filesystem::create_directories(scratch);
    ::setenv("TMPDIR", scratch.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QStandardPaths::setTestModeEnabled(true);
    const pid_t bus = startPrivateSessionBus();
    if (bus > 0) sweeper.alsoStops(bus);

    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
#ifdef TIDLOW_TEST_WIDGETS
        QApplication application(argc, argv);
#else
        QCoreApplication application(argc, argv);
#endif
        result = RUN_ALL_TESTS();
        // Background work still queued must not outlive the objects it reports to.
        tidlow::backgroundPool().waitForDone();
        QThreadPool::globalInstance()->waitForDone();
    }
    if (bus > 0) ::kill(bus, SIGTERM);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<tidlow::test::TempDir> temporary(std::in_place);
    // Made before any thread starts.
    tidlow::test::LeftoverSweeper sweeper(temporary->path());
    const int result = runTests(argc, argv, temporary->path(), sweeper);
    temporary.reset();
    sweeper.dismiss();
    return result;
}
