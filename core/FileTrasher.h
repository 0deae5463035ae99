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
    /// Each moved file's former path (`MediaItem::id`) to its place in the Trash; what the cleaning history
    /// keeps for putting it back.
    std::map<std::string, std::filesystem::path> inTrash;

    bool operator==(const Result&) const = default;
};

/// Moves each item's file to the Trash, in list order. Logs "trashed N files, M failed" (category "trash").
/// Blocks while it works; never throws.
Result trash(const std::vector<MediaItem>& items);

} // namespace FileTrasher

} // namespace tidlow
