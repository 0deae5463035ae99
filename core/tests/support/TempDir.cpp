/*
 * Creates a uniquely named folder under the system's temporary folder with mkdtemp and removes it
 * on destruction after restoring owner bits; alongside are small helpers that write, read, probe
 * and retime files for tests.
 */
#include "TempDir.h"

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

namespace tidlow::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tidlow-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the pattern string itself becomes the new
    // folder's path.
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() { removeFolderTree(path_); }

void removeFolderTree(const fs::path& folder) {
    std::error_code ec;
    // Every filesystem call here takes ec, so no error throws; the walk stops at the first step
    // that fails.
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Symbolic links to folders are not given new bits, so nothing outside the tree is
        // changed.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // A second pass in case the first could not descend before the bits were restored.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(folder, ec);
}

fs::path TempDir::write(const fs::path& relative, std::string_view bytes) const {
    const fs::path target = path_ / relative;
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + target.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return target;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool somethingAt(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

void setModified(const fs::path& path, double unixSeconds) {
    timespec times[2];
    const double whole = std::floor(unixSeconds);
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(whole);
    // Splits the time into whole seconds and nanoseconds, for example 1.25 gives tv_sec 1 and
    // tv_nsec 250000000; access and modification times both get it, and a symbolic link itself is
    // changed, not its target.
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((unixSeconds - whole) * 1e9);
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::system_error(errno, std::generic_category(), "utimensat " + path.string());
}

} // namespace tidlow::test
