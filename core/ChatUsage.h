#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "MediaItem.h"

namespace tidlow {

/// One chat's media. Identified by `id`; equal only when all three fields are.
struct ChatUsage {
    /// The name of the chat's folder directly below the scanned root (its bytes as the file system holds them);
    /// empty for the files that lie directly in the root.
    std::string id;
    /// The readable chat name (valid UTF-8).
    std::string name;
    /// The chat's items, largest first.
    std::vector<MediaItem> items;

    /// The sum of the items' sizes.
    int64_t totalBytes() const;

    bool operator==(const ChatUsage&) const = default;
};

} // namespace tidlow
