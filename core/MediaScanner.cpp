#include "MediaScanner.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include <sys/stat.h>

#include "Log.h"
#include "TemporaryFile.h"
#include "platform/DirectoryEnumerator.h"
#include "platform/Trash.h"

namespace tidlow {
namespace {

namespace fs = std::filesystem;

const Logger scanLog("scan");

/// Whether anything exists at `path`, following symbolic links (so a dangling link is nothing).
bool existsAt(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool isFolder(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

/// The absolute path without a trailing slash, so that its parent is the folder above it.
fs::path absolutePlain(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return fs::path(plainPath(error ? path : absolute));
}

/// The path with every symbolic link resolved, or the path as it is when that fails.
fs::path resolvingSymlinks(const fs::path& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? fs::path(resolved.get()) : path;
}

/// Tells a missing folder from one that the system keeps private: the nearest existing folder above the root
/// decides. Inside a readable folder the root is simply not there; below a protected container it is
/// reported as access denied, since nothing inside can be seen.
[[noreturn]] void throwForMissingRoot(const fs::path& root) {
    fs::path candidate = absolutePlain(root).parent_path();
    while (!existsAt(candidate)) {
        if (std::distance(candidate.begin(), candidate.end()) < 2) break;  // the file-system root
        candidate = candidate.parent_path();
    }
    if (DirectoryEnumerator::canList(candidate)) throw ScanError::notFound(root);
    throw ScanError::accessDenied(root);
}

/// The file-name extension as the type database takes it: after the last ".", none for a name that only
/// begins with one.
std::string_view pathExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::optional<FileIdentity> identityAt(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

/// What lies in a Trash was thrown away: were it an item, a copy in the Trash could become the keeper of its
/// duplicates and the last live copy be trashed as an extra.
class TrashFolders {
public:
    TrashFolders() : home_(homeTrash()) {}

    bool isTrash(std::string_view name, const FileIdentity& identity) const {
        return isVolumeTrashName(name) || (home_ && identity == *home_);
    }

    /// Whether the folder (its links resolved) is a Trash or lies inside one.
    bool holds(const fs::path& resolvedFolder) const {
        for (fs::path folder = resolvedFolder; folder.has_relative_path(); folder = folder.parent_path()) {
            const auto identity = identityAt(folder);
            if (identity && isTrash(folder.filename().string(), *identity)) return true;
        }
        return false;
    }

private:
    /// Without a home folder there is no home Trash to pass over; a scan of a folder needs none.
    static std::optional<FileIdentity> homeTrash() {
        try {
            return identityAt(homeTrashFolder());
        } catch (const std::system_error&) {
            return std::nullopt;
        }
    }

    std::optional<FileIdentity> home_;
};

bool isSkippedName(std::string_view name) { return name.starts_with('.') || name.ends_with(".thumb"); }

/// The kinds of the extensions met so far in one scan: a folder holds few distinct extensions, and asking
/// the type database once per file costs more than the file's own status call.
class KindsByExtension {
public:
    MediaKind kindOf(std::string_view extension) {
        if (const auto known = kinds_.find(extension); known != kinds_.end()) return known->second;
        return kinds_.emplace(extension, mediaKindFromPathExtension(extension)).first->second;
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, MediaKind, Hash, std::equal_to<>> kinds_;
};

} // namespace

std::vector<MediaItem> MediaScanner::scan(const fs::path& root) const {
    if (!isFolder(root)) throwForMissingRoot(root);
    if (!DirectoryEnumerator::canList(root)) throw ScanError::accessDenied(root);

    std::vector<MediaItem> items;
    KindsByExtension kinds;
    const fs::path resolvedRoot = resolvingSymlinks(absolutePlain(root));
    const TrashFolders trash;
    const bool insideTrash = trash.holds(resolvedRoot);
    const auto descendsInto = [&trash](std::string_view name, const FileIdentity& identity) {
        return !DirectoryEnumerator::isPackage(name) && !trash.isTrash(name, identity);
    };
    const bool walked = insideTrash || DirectoryEnumerator::forEachRegularFile(
        resolvedRoot, descendsInto,
        [&items, &kinds](const std::string& path, std::string_view name, const RegularFileValues& values) {
            if (isSkippedName(name)) {
                // A copy being compressed when its program died stays hidden beside its original for ever,
                // unless a scan takes it away.
                if (isTemporaryFileName(name)) removeIfAbandoned(path);
                return;
            }
            const std::optional<int64_t> size = values.fileSize ? values.fileSize : values.allocatedSize;
            if (!size || *size <= 0) return;  // an empty file is never an item
            items.push_back(MediaItem{path, *size, kinds.kindOf(pathExtension(name)),
                                      values.modified.value_or(Date::distantPast())});
        });
    if (!walked) throw ScanError::accessDenied(root);

    const fs::path plainRoot(plainPath(root));
    const std::string name = plainRoot.has_filename() ? plainRoot.filename().string() : plainRoot.string();
    scanLog.info("scanned {} files under {}", items.size(), name);
    return items;
}

std::optional<int64_t> MediaScanner::totalSize(const fs::path& folder) {
    const fs::path resolved = resolvingSymlinks(folder);
    if (!DirectoryEnumerator::canList(resolved)) return std::nullopt;
    int64_t total = 0;
    const bool walked = DirectoryEnumerator::forEachRegularFile(
        resolved, {},
        [&total](const std::string&, std::string_view, const RegularFileValues& values) {
            // Sparse files can claim sizes whose sum passes what 64 bits hold: the total stops at the most.
            const int64_t bytes = std::max<int64_t>(values.fileSize.value_or(0), 0);
            total = bytes > std::numeric_limits<int64_t>::max() - total ? std::numeric_limits<int64_t>::max()
                                                                         : total + bytes;
        });
    if (!walked) return std::nullopt;
    return total;
}

bool MediaScanner::isUnchanged(const MediaItem& item) {
    const std::optional<RegularFileValues> now = DirectoryEnumerator::regularFileValues(item.url);
    if (!now) return false;
    const std::optional<int64_t> size = now->fileSize ? now->fileSize : now->allocatedSize;
    return size == item.size && now->modified.value_or(Date::distantPast()) == item.modified;
}

bool MediaScanner::isInPlace(const MediaItem& item) {
    const fs::path folder = item.url.parent_path();
    return isUnchanged(item) && resolvingSymlinks(folder) == folder;
}

std::vector<MediaItem> MediaScanner::largeFiles(const std::vector<MediaItem>& items, int64_t minimumBytes) {
    std::vector<MediaItem> large;
    std::copy_if(items.begin(), items.end(), std::back_inserter(large),
                 [minimumBytes](const MediaItem& item) { return item.size >= minimumBytes; });
    std::stable_sort(large.begin(), large.end(),
                     [](const MediaItem& a, const MediaItem& b) { return a.size > b.size; });
    return large;
}

} // namespace tidlow
