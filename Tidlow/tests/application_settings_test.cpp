// The settings file of a hostile home: something that is not a regular file where the settings live is read
// as no settings, never waited on, and said so in the log.
#include <filesystem>
#include <string>

#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/ApplicationSettings.h"
#include "support/FifoWait.h"
#include "support/LogCapture.h"

namespace tidlow {
namespace {

namespace fs = std::filesystem;

fs::path configFolder() {
    return fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString());
}

TEST(ApplicationSettingsTest, FifoInPlaceOfTheSettingsFileIsNotWaitedOn) {
    // The file QSettings itself reads is the one checked.
    ASSERT_EQ(fs::path(QSettings(QStringLiteral("Tidlow"), QStringLiteral("Tidlow")).fileName().toStdString()),
              configFolder() / "Tidlow/Tidlow.conf");
    struct Case {
        const char* what;
        fs::path fifo;
    };
    const Case cases[] = {
        {"the program's file", configFolder() / "Tidlow/Tidlow.conf"},
        {"the organisation's file, read as a fallback", configFolder() / "Tidlow.conf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(c.fifo.parent_path());
        fs::remove(c.fifo);
        ASSERT_EQ(::mkfifo(c.fifo.c_str(), 0600), 0);
        test::LogCapture log;
        bool hadValue = true;
        EXPECT_TRUE(test::finishesWithoutWaitingOn(c.fifo, [&] {
            hadValue = applicationSettings().contains(QStringLiteral("showMenuBarItem"));
            applicationSettings().setValue(QStringLiteral("writtenWhileUnreadable"), true);
        }));
        EXPECT_FALSE(hadValue);
        struct stat info {};
        ASSERT_EQ(::stat(c.fifo.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the user's FIFO is left as it is";
        fs::remove(c.fifo);
        // Said once per run, whichever file it is.
        if (c.fifo == cases[0].fifo) {
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0].category, "settings");
            EXPECT_NE(log.lines()[0].message.find("is not a regular file"), std::string::npos);
        }
    }
    // A regular file again: settings are read and written as usual.
    applicationSettings().setValue(QStringLiteral("showMenuBarItem"), true);
    EXPECT_TRUE(applicationSettings().value(QStringLiteral("showMenuBarItem")).toBool());
}

} // namespace
} // namespace tidlow
