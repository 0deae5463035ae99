#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "Date.h"
#include "MediaItem.h"
#include "MediaKind.h"

namespace tidlow {

struct PhotoItem;

/// One row of any result list: a scanned file or a library item. Identified by `id`; equal when all six
/// fields are.
struct Entry {
    std::string id;        ///< the file's path, or the library item's local identifier
    std::string name;      ///< the file's last path component, or the library item's file name
    std::string location;  ///< the chat's name, the folder below the scanned folder ("/" at its top), or "Pictures"
    int64_t size = 0;
    MediaKind kind = MediaKind::other;
    Date modified;

    /// The entry of a scanned file, placed at `location` (a chat name or a `FolderLocator` answer).
    static Entry fromMediaItem(const MediaItem& item, std::string location);
    /// The entry of a library item, placed at "Pictures".
    static Entry fromPhotoItem(const PhotoItem& item);

    bool operator==(const Entry&) const = default;
};

/// The place of a file that lies in no chat folder: its folder relative to the scanned folder, both with
/// symbolic links resolved. "/" for a file directly in the scanned folder, "/sub/folder" below it, and the
/// whole resolved folder path when it does not begin with the scanned folder's path.
class FolderLocator {
public:
    /// Resolves the scanned folder once; touches the disk.
    explicit FolderLocator(const std::filesystem::path& root);
    /// The location of `file`. Resolves the file's folder (once per folder); touches the disk.
    std::string location(const std::filesystem::path& file);

private:
    std::string resolvedRoot_;
    std::string lastFolder_;
    std::string lastLocation_;
};

/// The path with symbolic links resolved as far as the path exists; the rest is kept as written.
std::filesystem::path resolvingSymlinks(const std::filesystem::path& path);

} // namespace tidlow

template <>
struct std::hash<tidlow::Entry> {
    size_t operator()(const tidlow::Entry& entry) const noexcept;
};
