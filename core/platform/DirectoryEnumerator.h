#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Date.h"

namespace tidlow {

/// Which file a path reaches: two paths with the same identity (hard links, a folder mounted twice) are one file.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;

    bool operator==(const FileIdentity&) const = default;
};

/// What one status call tells of a regular file. A value that the file system does not report is absent.
struct RegularFileValues {
    std::optional<int64_t> fileSize;
    std::optional<int64_t> allocatedSize;  ///< blocks on disk, in bytes
    std::optional<Date> modified;          ///< content modification time
    std::optional<FileIdentity> identity;

    bool operator==(const RegularFileValues&) const = default;
};

/// Our stand-in for the file manager's listing and enumeration of folders.
///
/// The walk opens each folder relative to its parent (openat) and never follows a symbolic link, so a link
/// can neither lead it out of the tree nor into a loop. It learns an entry's type from the folder listing
/// and calls the file system once more only for regular files (and for entries whose type the listing does
/// not give), so FIFOs, sockets and devices are never opened. A sub-folder that cannot be opened, or whose
/// listing fails part-way, is passed over and the walk goes on. The walk keeps one open descriptor per level
/// of depth.
///
/// Each file and each folder is met once, at the first path that reaches it: a second name of a file (a hard
/// link) or a folder seen again (a bind mount, even one of a folder above it) is passed over, so no file is
/// counted twice and no mount can lead the walk in a circle.
class DirectoryEnumerator {
public:
    /// Whether the walk descends into a sub-folder, given its name and identity.
    using FolderFilter = std::function<bool(std::string_view name, const FileIdentity& identity)>;

    /// Called for each regular file met, in the order of the walk: depth first, each folder's entries in
    /// the order the file system lists them, a sub-folder's contents right after the sub-folder. `path` is
    /// the folder given to the walk followed by the entry's relative path; `name` is its last component.
    using Visitor = std::function<void(const std::string& path, std::string_view name, const RegularFileValues&)>;

    /// Whether `folder` is a folder whose direct contents can be listed (symbolic links followed).
    static bool canList(const std::filesystem::path& folder);

    /// Walks every folder below `folder`, hidden ones included, that `descendsInto` allows (every one when it
    /// is empty), and calls `visit` for every regular file. One file (folder) reached by several paths (hard
    /// links, a folder mounted twice) is visited (entered) once; a single file mounted over another path is
    /// not visited there. Returns false, having visited nothing, when `folder` itself cannot be opened as a
    /// folder.
    static bool forEachRegularFile(const std::filesystem::path& folder, const FolderFilter& descendsInto,
                                   const Visitor& visit);

    /// The values of the regular file at `path` (a symbolic link is not followed), or nothing when there is
    /// no regular file there or its status cannot be read.
    static std::optional<RegularFileValues> regularFileValues(const std::filesystem::path& path);

    /// Whether a folder of this name is a package, a folder that is presented as a single file.
    static bool isPackage(std::string_view folderName);
};

} // namespace tidlow
