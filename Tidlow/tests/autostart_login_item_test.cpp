// The login item as the desktop's autostart entry, written into and removed from a real autostart folder of a
// throwaway home.
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/AutostartLoginItem.h"
#include "support/FifoWait.h"
#include "support/LogCapture.h"
#include "support/PoolFilePermissions.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace tidlow {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;

constexpr auto appId = "app.tidlow.Tidlow";

// Points the XDG folders into a fresh folder for one test.
class AutostartLoginItemTest : public ::testing::Test {
protected:
    fs::path autostartEntry() const { return root / "config/autostart" / (std::string(appId) + ".desktop"); }

    TempDir root;
    test::ScopedEnvironment environment{
        {"XDG_CONFIG_HOME", (root / "config").string()},
        {"XDG_DATA_HOME", (root / "data").string()},
        {"XDG_DATA_DIRS", (root / "system1").string() + ":" + (root / "system2").string()},
    };
    AutostartLoginItem item{appId, "/opt/tidlow/bin/tidlow"};
};

TEST_F(AutostartLoginItemTest, WithoutAnInstalledEntryWritesOneForTheProgram) {
    EXPECT_EQ(item.entryPath(), autostartEntry());
    EXPECT_FALSE(item.isEnabled());

    item.registerItem();  // the autostart folder does not exist yet
    EXPECT_TRUE(item.isEnabled());
    EXPECT_EQ(readFile(autostartEntry()),
              "[Desktop Entry]\nType=Application\nName=Tidlow\nExec=\"/opt/tidlow/bin/tidlow\"\n");

    item.unregisterItem();
    EXPECT_FALSE(fs::exists(autostartEntry()));
    EXPECT_FALSE(item.isEnabled());
    item.unregisterItem();  // already off: nothing to do
}

TEST_F(AutostartLoginItemTest, CopiesTheInstalledEntryFirstFoundInDataFolderOrder) {
    const std::string installed = "[Desktop Entry]\nType=Application\nName=Tidlow\nExec=tidlow\nIcon=app.tidlow.Tidlow\n";
    root.write("system2/applications/app.tidlow.Tidlow.desktop", "[Desktop Entry]\nName=Later\n");
    root.write("system1/applications/app.tidlow.Tidlow.desktop", installed);
    EXPECT_EQ(item.installedEntry(), root / "system1/applications/app.tidlow.Tidlow.desktop");
    item.registerItem();
    EXPECT_EQ(readFile(autostartEntry()), installed);

    // The user's own data folder comes first.
    root.write("data/applications/app.tidlow.Tidlow.desktop", "[Desktop Entry]\nName=Mine\nExec=tidlow\n");
    item.registerItem();
    EXPECT_EQ(readFile(autostartEntry()), "[Desktop Entry]\nName=Mine\nExec=tidlow\n");
}

// Desktops switch an autostart entry off by marking it hidden; registering again switches it on.
TEST_F(AutostartLoginItemTest, HiddenEntryIsOff) {
    root.write("config/autostart/app.tidlow.Tidlow.desktop",
               "[Desktop Entry]\nExec=tidlow\nHidden = true\n[Desktop Action New]\nHidden=false\n");
    EXPECT_FALSE(item.isEnabled());
    item.registerItem();
    EXPECT_TRUE(item.isEnabled());
    root.write("config/autostart/app.tidlow.Tidlow.desktop", "[Other]\nHidden=true\n[Desktop Entry]\nExec=tidlow\n");
    EXPECT_TRUE(item.isEnabled());
}

TEST_F(AutostartLoginItemTest, ReadOnlyAutostartFolderFailsWithTheSystemsText) {
    fs::create_directories(root / "config/autostart");
    fs::permissions(root / "config/autostart", fs::perms::owner_read | fs::perms::owner_exec);
    test::PoolFilePermissions obeyPermissions;
    try {
        item.registerItem();
        FAIL() << "registered into a read-only folder";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::permission_denied);
        EXPECT_EQ(error.code().message(), "Permission denied");
    }
    EXPECT_FALSE(item.isEnabled());
}

TEST_F(AutostartLoginItemTest, UnregisterFromReadOnlyFolderFails) {
    item.registerItem();
    fs::permissions(root / "config/autostart", fs::perms::owner_read | fs::perms::owner_exec);
    test::PoolFilePermissions obeyPermissions;
    EXPECT_THROW(item.unregisterItem(), std::system_error);
    EXPECT_TRUE(item.isEnabled());
}

// Something other than a regular file where an entry should be (a FIFO would stop a reader for ever) is no
// entry: the settings window never waits on it.
TEST_F(AutostartLoginItemTest, FifoInPlaceOfAnEntryIsNotWaitedOn) {
    struct Case {
        const char* what;
        fs::path fifo;
        bool loggedAsTheEntry;
    };
    const Case cases[] = {
        {"the autostart entry", autostartEntry(), true},
        {"the installed entry", root / "data/applications/app.tidlow.Tidlow.desktop", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "config");
        fs::remove_all(root / "data");
        fs::create_directories(c.fifo.parent_path());
        ASSERT_EQ(::mkfifo(c.fifo.c_str(), 0600), 0);
        test::LogCapture log;
        bool enabled = true;
        EXPECT_TRUE(test::finishesWithoutWaitingOn(c.fifo, [&] { enabled = item.isEnabled(); }));
        EXPECT_FALSE(enabled);
        EXPECT_EQ(log.lines().size(), c.loggedAsTheEntry ? 1u : 0u);
        if (c.loggedAsTheEntry && !log.lines().empty())
            EXPECT_NE(log.lines()[0].message.find("is not a regular file"), std::string::npos);
        // Switching it on writes a real entry in its place (the program's own, when the installed one is no file).
        EXPECT_TRUE(test::finishesWithoutWaitingOn(c.fifo, [&] { item.registerItem(); }));
        EXPECT_EQ(readFile(autostartEntry()), AutostartLoginItem::entryFor("/opt/tidlow/bin/tidlow"));
        EXPECT_TRUE(item.isEnabled());
    }
}

// The program's path is one argument of the Exec key, whatever it holds.
struct ExecCase {
    const char* name;
    const char* executable;
    const char* exec;
    friend void PrintTo(const ExecCase& c, std::ostream* out) { *out << c.name; }
};

class ExecLineTest : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecLineTest, Quotes) {
    const std::string entry = AutostartLoginItem::entryFor(GetParam().executable);
    EXPECT_NE(entry.find(std::string("\nExec=") + GetParam().exec + "\n"), std::string::npos) << entry;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExecLineTest,
    ::testing::Values(ExecCase{"Plain", "/usr/bin/tidlow", R"("/usr/bin/tidlow")"},
                      ExecCase{"Space", "/home/a b/tidlow", R"("/home/a b/tidlow")"},
                      ExecCase{"Percent", "/x/100%/tidlow", R"("/x/100%%/tidlow")"},
                      // Inside quotes these are escaped with a backslash, which the string value escapes again.
                      ExecCase{"Quote", "/x/\"q\"/tidlow", R"("/x/\\"q\\"/tidlow")"},
                      ExecCase{"Dollar", "/x/$HOME/tidlow", R"("/x/\\$HOME/tidlow")"},
                      ExecCase{"Backslash", "/x/a\\b/tidlow", R"("/x/a\\\\b/tidlow")"},
                      ExecCase{"Newline", "/x/a\nb", R"("/x/a\nb")"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tidlow
