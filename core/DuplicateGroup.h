#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "DuplicateCandidate.h"

namespace tidlow {

/// Items with identical content: the copy to keep and the others.
template <DuplicateCandidate Item>
struct DuplicateGroup {
    /// The digest all members share (for files and library items the lowercase hex SHA-256 of the content).
    std::string digest;
    /// The oldest member (of equal dates, the one whose sort key comes first).
    Item keeper;
    /// The other members, oldest first; those dated within one second by name, then by sort key.
    std::vector<Item> extras;

    const std::string& id() const { return digest; }
    /// The size of every member.
    int64_t itemSize() const { return keeper.size; }
    /// The bytes that removing all extras would free.
    int64_t reclaimableBytes() const {
        int64_t total = 0;
        for (const Item& extra : extras) total += extra.size;
        return total;
    }
    /// The keeper followed by the extras.
    std::vector<Item> all() const {
        std::vector<Item> members;
        members.reserve(extras.size() + 1);
        members.push_back(keeper);
        members.insert(members.end(), extras.begin(), extras.end());
        return members;
    }

    bool operator==(const DuplicateGroup&) const = default;
};

} // namespace tidlow
