// The main() of every application test program: a temporary home for everything the program writes (settings,
// application data, the Trash), Qt's test locations, an application object on the offscreen platform, then
// GoogleTest.
#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QStandardPaths>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "support/TempDir.h"

int main(int argc, char** argv) {
    tidlow::test::TempDir temporary;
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
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QStandardPaths::setTestModeEnabled(true);

    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication application(argc, argv);
        result = RUN_ALL_TESTS();
        // Background work still queued must not outlive the objects it reports to.
        QThreadPool::globalInstance()->waitForDone();
    }
    return result;
}
