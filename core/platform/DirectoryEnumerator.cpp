#include "DirectoryEnumerator.h"

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tidlow {
namespace {

// Linux has no notion of packages. The folders that a Mac presents as single files are bundles whose names
// carry one of these extensions; they reach a Linux disk in copies of a Mac's home folder or in backups, and
// what lies inside them (an application's resources, a photo library's thumbnails) is not the user's media.
// So a folder is a package when its name ends with one of these extensions, in any letter case. Extensions
// that are ordinary words (Keynote's ".key", Pages' ".pages") are left out: on Linux a folder so named is
// more likely the user's own.
constexpr std::string_view packageExtensions[] = {
    // applications, their plug-ins and debug symbols
    "app", "appex", "bundle", "dsym", "framework", "kext", "mdimporter", "plugin", "prefpane", "qlgenerator",
    "vst", "vst3", "xpc",
    // media libraries
    "aplibrary", "fcpbundle", "imovielibrary", "migratedphotolibrary", "musiclibrary", "photolibrary",
    "photoslibrary", "tvlibrary",
    // documents and projects stored as folders
    "logicx", "rtfd", "scptd", "xcarchive", "xcodeproj", "xcworkspace",
};

constexpr unsigned statxMask = STATX_TYPE | STATX_SIZE | STATX_BLOCKS | STATX_MTIME;

// O_NONBLOCK: should an entry turn into a FIFO between the listing and the open, the open fails on
// O_DIRECTORY instead of waiting for a writer.
constexpr int folderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

DirHandle openFolder(int parent, const char* name, int extraFlags) {
    const int fd = ::openat(parent, name, folderOpenFlags | extraFlags);
    if (fd < 0) return nullptr;
    DIR* dir = ::fdopendir(fd);
    if (!dir) ::close(fd);
    return DirHandle(dir);
}

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

RegularFileValues valuesOf(const struct statx& status) {
    RegularFileValues values;
    if (status.stx_mask & STATX_SIZE) values.fileSize = static_cast<int64_t>(status.stx_size);
    if (status.stx_mask & STATX_BLOCKS) values.allocatedSize = static_cast<int64_t>(status.stx_blocks) * 512;
    if (status.stx_mask & STATX_MTIME)
        values.modified = Date::fromUnix(static_cast<double>(status.stx_mtime.tv_sec) +
                                         static_cast<double>(status.stx_mtime.tv_nsec) / 1e9);
    return values;
}

bool isRegularFile(const struct statx& status) { return (status.stx_mask & STATX_TYPE) && S_ISREG(status.stx_mode); }

} // namespace

bool DirectoryEnumerator::canList(const std::filesystem::path& folder) {
    const DirHandle dir = openFolder(AT_FDCWD, folder.c_str(), 0);
    if (!dir) return false;
    errno = 0;
    return ::readdir(dir.get()) != nullptr || errno == 0;
}

bool DirectoryEnumerator::forEachRegularFile(const std::filesystem::path& folder, Options options,
                                             const Visitor& visit) {
    DirHandle root = openFolder(AT_FDCWD, folder.c_str(), 0);
    if (!root) return false;

    std::string path = folder.string();
    while (!path.empty() && path.back() == '/') path.pop_back();  // "/" becomes "", so children are "/name"

    // One level per open folder, deepest last; a folder's entries are read as the walk goes, so memory does
    // not grow with the size of a folder.
    struct Level {
        DirHandle dir;
        size_t pathLength;
    };
    std::vector<Level> levels;
    levels.push_back({std::move(root), path.size()});

    while (!levels.empty()) {
        DIR* dir = levels.back().dir.get();
        path.resize(levels.back().pathLength);
        const dirent* entry = ::readdir(dir);
        if (!entry) {  // the end, or a listing error: the rest of this folder is passed over
            levels.pop_back();
            continue;
        }
        const char* name = entry->d_name;
        if (isDotOrDotDot(name)) continue;
        const int parent = ::dirfd(dir);

        unsigned char type = entry->d_type;
        struct statx status {};
        bool haveStatus = false;
        if (type == DT_REG || type == DT_UNKNOWN) {
            if (::statx(parent, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, statxMask, &status) != 0) continue;
            haveStatus = true;
            if (!(status.stx_mask & STATX_TYPE)) continue;
            type = S_ISREG(status.stx_mode) ? DT_REG : S_ISDIR(status.stx_mode) ? DT_DIR : DT_UNKNOWN;
        }

        const std::string_view nameView(name);
        path += '/';
        path += nameView;
        if (type == DT_REG && haveStatus) {
            visit(path, nameView, valuesOf(status));
        } else if (type == DT_DIR) {
            if (options == Options::skipsPackageDescendants && isPackage(nameView)) continue;
            // O_NOFOLLOW: had the folder been replaced by a link since the listing, the open fails.
            DirHandle child = openFolder(parent, name, O_NOFOLLOW);
            if (!child) continue;  // unreadable (or too deep for another descriptor): passed over
            levels.push_back({std::move(child), path.size()});
        }
        // Links, FIFOs, sockets and devices are neither items nor opened.
    }
    return true;
}

std::optional<RegularFileValues> DirectoryEnumerator::regularFileValues(const std::filesystem::path& path) {
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, statxMask, &status) != 0)
        return std::nullopt;
    if (!isRegularFile(status)) return std::nullopt;
    return valuesOf(status);
}

bool DirectoryEnumerator::isPackage(std::string_view folderName) {
    const size_t dot = folderName.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == folderName.size()) return false;
    const std::string_view extension = folderName.substr(dot + 1);
    return std::any_of(std::begin(packageExtensions), std::end(packageExtensions), [&](std::string_view known) {
        return known.size() == extension.size() &&
               std::equal(known.begin(), known.end(), extension.begin(),
                          [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
    });
}

} // namespace tidlow
