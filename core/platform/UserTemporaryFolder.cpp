#include "platform/UserTemporaryFolder.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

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

/// The user's cache folder ($XDG_CACHE_HOME, else ~/.cache): on disk, where large copies have room. Never
/// the runtime folder, which lives in memory, is small, and is shared by every program of the session.
std::optional<fs::path> cacheFolder() {
    if (auto cache = absoluteFromEnvironment("XDG_CACHE_HOME")) return cache;
    if (auto home = absoluteFromEnvironment("HOME")) return *home / ".cache";
    return std::nullopt;
}

/// The "Tidlow" folder in `parent`, made or checked as `path()` says.
fs::path ownFolderIn(const fs::path& parent) {
    std::error_code ignored;
    fs::create_directories(parent, ignored);  // a failure shows below
    const fs::path folder = parent / "Tidlow";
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
    const std::optional<fs::path> cache = cacheFolder();
    if (!cache) fail(ENOENT, "no folder of the user's own for temporary files");
    return ownFolderIn(*cache);
}

fs::path makeFolder(const std::string& name) {
    const fs::path folder = path() / name;
    if (::mkdir(folder.c_str(), 0700) != 0) fail(errno, "cannot create " + folder.string());
    return folder;
}

} // namespace tidlow::UserTemporaryFolder
