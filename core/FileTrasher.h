#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "MediaItem.h"

namespace tidlow {

/// Moves scanned files to the Trash in one batch that never stops at a failing file.
namespace FileTrasher {

struct Result {
    int64_t trashedCount = 0;
    int64_t bytesFreed = 0;               ///< sum of the scanned `size` of the items moved
    std::vector<std::string> failures;    ///< "NAME: system description", one per file not moved
    /// The names of the files left where they were because they, or the copies that were to stay in their
    /// place, changed since the scan (their content is not what the user chose to remove, or no other copy
    /// of it is left). Counted neither as moved nor as failed.
    std::vector<std::string> changedSinceScan;
    /// Each moved file's former path (`MediaItem::id`) to its place in the Trash; what the cleaning history
    /// keeps for putting it back.
    std::map<std::string, std::filesystem::path> inTrash;

    bool operator==(const Result&) const = default;
};

/// For an item removed as an extra copy (by its `MediaItem::id`), the copies of the same content that stay.
using CopiesKept = std::map<std::string, std::vector<MediaItem>>;

/// Moves each item's file to the Trash, in list order, unless it is no longer the file the scan listed
/// (`MediaScanner::isInPlace`), or it is an extra copy of `copiesKept` none of whose kept copies is still
/// as the scan listed it (the extra may be the last copy then). Both are left in place and reported in
/// `changedSinceScan`. Logs "trashed N files, M failed" (category "trash"). Blocks while it works; never
/// throws.
Result trash(const std::vector<MediaItem>& items, const CopiesKept& copiesKept = {});

} // namespace FileTrasher

} // namespace tidlow
