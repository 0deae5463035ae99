#pragma once
#include <string>
#include <vector>

#include "ClutterKind.h"
#include "Entry.h"

// The groups of entries that the result lists show. Each keeps copies of entries of `AppModel::allEntries`.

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
