#include "DirectoryEnumerator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

constexpr unsigned statxMask = STATX_TYPE | STATX_SIZE | STATX_BLOCKS | STATX_MTIME | STATX_INO | STATX_NLINK;

// O_DIRECTORY: an entry that is no longer a folder when it is opened (a FIFO put in its place) is refused,
// never opened, so nothing waits for a writer.
constexpr int folderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

/// An open file descriptor, closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

/// The layout of the records that getdents64 fills a buffer with.
struct linux_dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

struct ListingBuffer {
    alignas(linux_dirent64) char bytes[32 * 1024];
};

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

FileIdentity identityOf(const struct statx& status) {
    return {makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino};
}

RegularFileValues valuesOf(const struct statx& status) {
    RegularFileValues values;
    if (status.stx_mask & STATX_SIZE) values.fileSize = static_cast<int64_t>(status.stx_size);
    if (status.stx_mask & STATX_BLOCKS) values.allocatedSize = static_cast<int64_t>(status.stx_blocks) * 512;
    if (status.stx_mask & STATX_MTIME)
        values.modified = Date::fromUnix(static_cast<double>(status.stx_mtime.tv_sec) +
                                         static_cast<double>(status.stx_mtime.tv_nsec) / 1e9);
    if (status.stx_mask & STATX_INO) values.identity = identityOf(status);
    return values;
}

/// The identity of an open folder; nothing when its status cannot be read.
std::optional<FileIdentity> identityOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

struct IdentityHash {
    size_t operator()(const FileIdentity& identity) const noexcept {
        return std::hash<uint64_t>{}(identity.inode * 0x9E3779B97F4A7C15ULL ^ identity.device);
    }
};

bool isRegularFile(const struct statx& status) { return (status.stx_mask & STATX_TYPE) && S_ISREG(status.stx_mode); }

} // namespace

bool DirectoryEnumerator::canList(const std::filesystem::path& folder) {
    const Descriptor dir(::open(folder.c_str(), folderOpenFlags));
    if (dir.get() < 0) return false;
    ListingBuffer buffer;
    return ::getdents64(dir.get(), buffer.bytes, sizeof buffer.bytes) >= 0;
}

bool DirectoryEnumerator::forEachRegularFile(const std::filesystem::path& folder, const FolderFilter& descendsInto,
                                             const Visitor& visit) {
    Descriptor root(::open(folder.c_str(), folderOpenFlags));
    if (root.get() < 0) return false;

    // Everything met so far. A folder is entered and a file visited only on first meeting.
    std::unordered_set<FileIdentity, IdentityHash> met;
    if (const auto identity = identityOf(root.get())) met.insert(*identity);

    std::string path = folder.string();
    while (!path.empty() && path.back() == '/') path.pop_back();  // "/" becomes "", so children are "/name"

    // One level per open folder, deepest last. Each level reads its folder's entries a buffer at a time, so
    // memory does not grow with the size of a folder; the buffers are kept for the next folder at the same
    // depth, as a walk opens far more folders than it has levels.
    struct Level {
        Descriptor folder;
        size_t pathLength;
        size_t next = 0, end = 0;  // the unread entries in the level's buffer
    };
    std::vector<Level> levels;
    std::vector<std::unique_ptr<ListingBuffer>> buffers;
    levels.push_back({std::move(root), path.size()});

    while (!levels.empty()) {
        const size_t depth = levels.size() - 1;
        if (buffers.size() <= depth) buffers.push_back(std::make_unique<ListingBuffer>());
        Level& level = levels[depth];
        ListingBuffer& buffer = *buffers[depth];
        if (level.next >= level.end) {
            const ssize_t length = ::getdents64(level.folder.get(), buffer.bytes, sizeof buffer.bytes);
            if (length <= 0) {  // the end, or a listing error: the rest of this folder is passed over
                levels.pop_back();
                continue;
            }
            level.next = 0;
            level.end = static_cast<size_t>(length);
        }
        const auto* entry = reinterpret_cast<const linux_dirent64*>(buffer.bytes + level.next);
        level.next += entry->d_reclen;
        const char* name = entry->d_name;
        if (isDotOrDotDot(name)) continue;
        const int parent = level.folder.get();
        path.resize(level.pathLength);

        unsigned char type = entry->d_type;
        struct statx status {};
        if (type == DT_REG || type == DT_UNKNOWN) {
            if (::statx(parent, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, statxMask, &status) != 0) continue;
            if (!(status.stx_mask & STATX_TYPE)) continue;
            type = S_ISREG(status.stx_mode) ? DT_REG : S_ISDIR(status.stx_mode) ? DT_DIR : DT_UNKNOWN;
        }

        const std::string_view nameView(name);
        path += '/';
        path += nameView;
        if (type == DT_REG) {
            // A single file mounted over another path is a second path of a file whose own place is elsewhere
            // (and there it can neither be moved nor replaced): passed over.
            if ((status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (status.stx_attributes & STATX_ATTR_MOUNT_ROOT))
                continue;
            // Otherwise a file with a single name is met again only through a folder mounted twice, which is
            // caught at the folder; so only files with more names are remembered, which keeps the set small.
            if ((status.stx_mask & STATX_NLINK) && status.stx_nlink > 1 && (status.stx_mask & STATX_INO) &&
                !met.insert(identityOf(status)).second)
                continue;
            visit(path, nameView, valuesOf(status));
        } else if (type == DT_DIR) {
            // O_NOFOLLOW: had the folder been replaced by a link since the listing, the open fails.
            Descriptor child(::openat(parent, name, folderOpenFlags | O_NOFOLLOW));
            if (child.get() < 0) continue;  // unreadable (or too deep for another descriptor): passed over
            const auto identity = identityOf(child.get());
            if (!identity || !met.insert(*identity).second) continue;
            if (descendsInto && !descendsInto(nameView, *identity)) continue;
            levels.push_back({std::move(child), path.size()});  // `level` is not used past this point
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
