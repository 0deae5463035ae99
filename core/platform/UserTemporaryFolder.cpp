#include "platform/UserTemporaryFolder.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tidlow::UserTemporaryFolder {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

/// An absolute path from the environment; relative ones are ignored, as the base directory rules say.
std::optional<fs::path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

struct Parent {
    fs::path folder;
    bool mayBeMade = false;  ///< the cache folder may not exist yet; the runtime folder is the system's to make
};

/// Where the folder may lie, best first: the runtime folder (private, and emptied at logout), then the cache.
std::vector<Parent> parentFolders() {
    std::vector<Parent> parents;
    if (auto runtime = absoluteFromEnvironment("XDG_RUNTIME_DIR")) parents.push_back({*runtime, false});
    if (auto cache = absoluteFromEnvironment("XDG_CACHE_HOME")) parents.push_back({*cache, true});
    else if (auto home = absoluteFromEnvironment("HOME")) parents.push_back({*home / ".cache", true});
    return parents;
}

/// The "Tidlow" folder in `parent`, made or checked as `path()` says.
fs::path ownFolderIn(const Parent& parent) {
    std::error_code ignored;
    if (parent.mayBeMade) fs::create_directories(parent.folder, ignored);  // a failure shows below
    const fs::path folder = parent.folder / "Tidlow";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail(errno, "cannot create " + folder.string());
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail(errno == ELOOP ? EPERM : errno, "cannot use " + folder.string());
    struct stat status {};
    int error = 0;
    if (::fstat(fd, &status) != 0) error = errno;
    else if (status.st_uid != ::geteuid()) error = EPERM;  // somebody else's: never ours to fill
    else if ((status.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) error = errno;
    ::close(fd);
    if (error) fail(error, "cannot use " + folder.string());
    return folder;
}

} // namespace

fs::path path() {
    std::optional<std::system_error> firstFailure;
    for (const Parent& parent : parentFolders()) {
        try {
            return ownFolderIn(parent);
        } catch (const std::system_error& failure) {
            if (!firstFailure) firstFailure = failure;
        }
    }
    if (firstFailure) throw *firstFailure;
    fail(ENOENT, "no folder of the user's own for temporary files");
}

fs::path makeFolder(const std::string& name) {
    const fs::path folder = path() / name;
    if (::mkdir(folder.c_str(), 0700) != 0) fail(errno, "cannot create " + folder.string());
    return folder;
}

} // namespace tidlow::UserTemporaryFolder
