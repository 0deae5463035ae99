#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/Entry.h"

namespace tidlow {

/// The positions of a list of entries sorted by id: the entries of one id are found by a binary search, and
/// two sorted lists of ids are matched by one walk along both instead of a lookup per id.
/// Each use takes the list that the order was made of.
class EntryIdOrder {
public:
    EntryIdOrder() = default;
    /// One pass when the entries are sorted by id already (a folder scan lists its files by path), else a sort.
    explicit EntryIdOrder(const std::vector<Entry>& entries);

    /// Calls `visit` with every entry whose id is `id`.
    template <typename Visit>
    void forEachWithId(const std::vector<Entry>& entries, const std::string& id, Visit visit) const {
        for (const uint32_t position : positionsOf(entries, id)) visit(entries[position]);
    }

    /// The positions of the entries whose id is `id` (none when no entry has it).
    std::span<const uint32_t> positionsOf(const std::vector<Entry>& entries, const std::string& id) const;

    /// The positions of all entries, in id order.
    const std::vector<uint32_t>& positions() const { return positions_; }

    /// Whether two entries share an id.
    bool hasRepeatedIds() const { return hasRepeatedIds_; }

    /// How many entries the order was made of.
    size_t size() const { return positions_.size(); }

private:
    std::vector<uint32_t>::const_iterator lowerBound(const std::vector<Entry>& entries, const std::string& id) const;

    std::vector<uint32_t> positions_;
    bool hasRepeatedIds_ = false;
};

/// What the action bar tells of a selection: its bytes and how many of its entries can be compressed.
struct SelectionTotals {
    int64_t bytes = 0;
    int64_t compressible = 0;

    /// Counts the entry in (`sign` 1) or out (`sign` -1).
    void count(const Entry& entry, int sign);
    bool operator==(const SelectionTotals&) const = default;
};

} // namespace tidlow
