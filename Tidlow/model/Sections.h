#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ClutterKind.h"
#include "Entry.h"

// The groups of entries that the result lists show. Each section keeps copies of entries of
// `AppModel::allEntries`, made with the scan or the analysis off the main thread; what the lists derive from
// sections points into them instead.

namespace tidlow {

/// One group of exact duplicates: the copy that stays and the extra copies.
struct DuplicateSection {
    Entry keeper;               ///< the oldest copy; never selected by "select all extra copies"
    std::vector<Entry> extras;  ///< in the duplicate finder's order

    bool operator==(const DuplicateSection&) const = default;
};

/// One chat of the chat breakdown. Identified by `id`.
struct ChatSection {
    std::string id;              ///< the chat folder's name; empty for files directly in the scanned folder
    std::string name;            ///< the chat's display name
    std::vector<Entry> entries;  ///< the chat's files in the breakdown's order (largest first)

    bool operator==(const ChatSection&) const = default;
};

/// One chat of the chat breakdown with only the entries that pass a filter.
struct FilteredChat {
    const ChatSection* chat = nullptr;  ///< the chat, for its id and name
    std::vector<const Entry*> entries;  ///< the chat's entries that pass, in the chat's order
    int64_t total = 0;                  ///< the bytes of `entries`
};

/// The filtered chats with the sections they point into, which they keep alive.
struct FilteredChats {
    std::shared_ptr<const std::vector<ChatSection>> sections;
    std::vector<FilteredChat> chats;  ///< largest total first
};

/// One group of look-alike photos. Identified by the `id` of `best`.
struct SimilarSection {
    Entry best;                 ///< the largest photo of the group
    std::vector<Entry> others;  ///< the rest, largest first

    bool operator==(const SimilarSection&) const = default;
};

/// One clutter kind's photos. Identified by `kind`; a clutter result holds at most one section per kind.
struct ClutterSection {
    ClutterKind kind = ClutterKind::greeting;
    std::vector<Entry> entries;  ///< largest first

    bool operator==(const ClutterSection&) const = default;
};

} // namespace tidlow
