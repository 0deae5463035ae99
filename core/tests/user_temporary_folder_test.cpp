// The folder for private temporary files: where it lies, and that only a folder of the user's own, closed to
// everyone else and reached without a link, is ever used.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/UserTemporaryFolder.h"
#include "support/TempDir.h"

using namespace tidlow;
namespace fs = std::filesystem;

namespace {

/// Sets the variables for the test's life and puts the old values back afterwards.
class Environment {
public:
    // Records the variable's current value, or its absence, before changing it; an empty optional
    // unsets the variable.
    void set(const char* name, const std::optional<fs::path>& value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    // Restores in reverse order, so a variable set twice ends with the value it had before the
    // first set: HOME set to a then b saves the original and then a, and a is put back before the
    // original.
    ~Environment() {
        for (auto entry = saved_.rbegin(); entry != saved_.rend(); ++entry)
            entry->second ? ::setenv(entry->first.c_str(), entry->second->c_str(), 1) : ::unsetenv(entry->first.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Mode bits of the entry itself, links not followed; a missing entry is a test failure naming the
// path, and the zeroed struct then gives 0.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

} // namespace

// On disk, where copies of large videos have room: never the runtime folder, which lives in memory.
TEST(UserTemporaryFolder, LiesInTheCacheFolderNeverTheRuntimeFolderClosedToOthers) {
    struct Case {
        const char* name;
        bool runtime;
        bool cache;
        const char* expected;  ///< inside the test's folder
    };
    const Case cases[] = {
        {"cache folder beside a runtime folder", true, true, "cache/Tidlow"},
        {"cache folder without a runtime folder", false, true, "cache/Tidlow"},
        {"home's cache folder beside a runtime folder", true, false, "home/.cache/Tidlow"},
        {"home's cache folder without either", false, false, "home/.cache/Tidlow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir root;
        Environment environment;
        environment.set("XDG_RUNTIME_DIR", c.runtime ? std::optional(root / "run") : std::nullopt);
        environment.set("XDG_CACHE_HOME", c.cache ? std::optional(root / "cache") : std::nullopt);
        environment.set("HOME", root / "home");
        // The runtime folder exists in every case, so the check at the end can show that nothing
        // was put in it.
        fs::create_directories(root / "run");

        // The XDG_CACHE_HOME folder is used when set, else HOME/.cache; the runtime folder is
        // never chosen.
        EXPECT_EQ(UserTemporaryFolder::path(), root / c.expected);
        EXPECT_EQ(modeOf(root / c.expected), 0700u);
        const fs::path run = UserTemporaryFolder::makeFolder("Tidlow-run");
        EXPECT_EQ(run, root / c.expected / "Tidlow-run");
        EXPECT_EQ(modeOf(run), 0700u);
        // A folder already there (made by someone else first) is never taken over.
        EXPECT_THROW(UserTemporaryFolder::makeFolder("Tidlow-run"), std::system_error);
        EXPECT_TRUE(fs::is_empty(root / "run"));
    }
}

TEST(UserTemporaryFolder, OnlyTheUsersOwnFolderIsUsed) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& elsewhere)> prepare;
        bool usable;  ///< else nothing is used
    };
    const Case cases[] = {
        {"open to others: narrowed", [](const fs::path& folder, const fs::path&) {
             fs::create_directory(folder);
             ::chmod(folder.c_str(), 0777);
         }, true},
        {"no cache folder yet: made", [](const fs::path& folder, const fs::path&) {
             // Removes the empty cache folder, so path() has to create both it and Tidlow.
             fs::remove(folder.parent_path());
         }, true},
        {"a link to another folder", [](const fs::path& folder, const fs::path& elsewhere) {
             fs::create_directory(elsewhere);
             // Tidlow is a link to a real folder elsewhere, which must be neither used nor written
             // through.
             fs::create_directory_symlink(elsewhere, folder);
         }, false},
        {"a file", [](const fs::path& folder, const fs::path&) { std::ofstream(folder) << "planted"; }, false},
        {"another user's", [](const fs::path& folder, const fs::path&) {
             fs::create_directory(folder);
             ::chmod(folder.c_str(), 0777);
             // For a non-root user the folder stays its own, open at 0777, and is narrowed like
             // the first case, which is why usable is geteuid() != 0.
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0);
             }
         }, ::geteuid() != 0},  // only the superuser can give a folder away
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir root;
        Environment environment;
        environment.set("XDG_RUNTIME_DIR", root / "run");
        environment.set("XDG_CACHE_HOME", root / "cache");
        fs::create_directory(root / "run");
        fs::create_directory(root / "cache");
        const fs::path folder = root / "cache" / "Tidlow";
        // Each case prepares root/cache/Tidlow in its own way before the folder is first looked
        // up.
        c.prepare(folder, root / "elsewhere");
        if (c.usable) {
            EXPECT_EQ(UserTemporaryFolder::path(), folder);
            EXPECT_EQ(modeOf(folder), 0700u);
            EXPECT_EQ(UserTemporaryFolder::makeFolder("Preview"), folder / "Preview");
        } else {
            // An unusable folder makes both calls throw.
            EXPECT_THROW(UserTemporaryFolder::path(), std::system_error);
            EXPECT_THROW(UserTemporaryFolder::makeFolder("Preview"), std::system_error);
        }
        // In every case nothing reaches the linked folder and nothing is put in the runtime
        // folder.
        EXPECT_FALSE(fs::exists(root / "elsewhere" / "Preview"));
        EXPECT_TRUE(fs::is_empty(root / "run"));
    }
}
