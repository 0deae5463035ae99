#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "MediaItem.h"
#include "ScanError.h"

namespace tidlow {

/// Turns a folder into the list of media files under it. Holds no state: every call stands alone and may run
/// on any thread.
class MediaScanner {
public:
    /// The media files under `root`, in the order in which the walk meets them. The walk starts from `root`
    /// with its symbolic links resolved (so items lie under the link's target), descends into every sub-folder,
    /// hidden ones included, but not into packages, and never follows a link. An item is a regular file of at
    /// least one byte whose name neither begins with "." nor ends with ".thumb"; it is dated the distant past
    /// when the file system gives no modification time. A sub-folder that cannot be listed is passed over.
    /// Nothing in a Trash is an item: the walk does not enter the home trash nor a volume's trash folders,
    /// and a root inside a Trash has no items. A file reached by a second path (a hard link, a folder
    /// mounted twice) is one item, at the first path met. Hidden temporary files of ours that no running
    /// program holds (left by one that died while compressing) are removed on the way.
    ///
    /// Throws `ScanError::accessDenied(root)` when `root` cannot be listed, and, when `root` is missing or is
    /// not a folder, `notFound(root)` if the nearest existing folder above it can be listed, else
    /// `accessDenied(root)`. Logs "scanned N files under NAME" (category "scan") on success.
    std::vector<MediaItem> scan(const std::filesystem::path& root) const;

    /// The bytes of all regular files under `folder` (symbolic links in its path resolved), hidden files and
    /// the insides of packages included, each file counted once however many paths reach it; nothing when
    /// the folder cannot be listed. The sum stops at the largest value 64 bits hold rather than wrap.
    static std::optional<int64_t> totalSize(const std::filesystem::path& folder);

    /// Whether the item's path still holds the regular file the scan listed (a link put in its place does not
    /// count): same size and same modification time. What is to be removed or replaced is checked with this
    /// first, so that content written since the scan is never thrown away on the scan's word.
    static bool isUnchanged(const MediaItem& item);

    /// Whether the item is unchanged (`isUnchanged`) and still at the place the scan listed it: the scan lists
    /// paths without links, so a folder on the path replaced by a link since leads to another file, which is
    /// not the one the user chose. What is removed or replaced is checked with this.
    static bool isInPlace(const MediaItem& item);

    /// The items of at least `minimumBytes`, largest first; items of equal size keep their given order.
    static std::vector<MediaItem> largeFiles(const std::vector<MediaItem>& items, int64_t minimumBytes);
};

} // namespace tidlow
