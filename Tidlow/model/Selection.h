#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/EntryIndex.h"

namespace tidlow {

/// A set of entry ids, kept as one bit per entry of a shared list of entries (its index) plus, sorted, the
/// ids that name no entry of that list. Selecting all of a hundred thousand entries thus sets bits instead
/// of copying a hundred thousand paths, and a copy of a selection costs a few kilobytes.
///
/// A selection made of ids alone has no index until `bindTo` gives it one; binding never changes which ids
/// it holds. Two selections are equal when they hold the same ids, whatever their indexes. Every entry of a
/// selected id is marked, also when several entries share it.
class Selection {
public:
    /// Nothing selected, without an index.
    Selection() = default;
    /// Nothing selected, on `index`.
    explicit Selection(std::shared_ptr<const EntryIndex> index);
    /// These ids, without an index.
    Selection(std::initializer_list<std::string> ids);
    Selection(const std::set<std::string>& ids);

    /// The entries of `index` that `pick` accepts, in one pass along the list.
    template <typename Pick>
    static Selection matching(std::shared_ptr<const EntryIndex> index, Pick pick) {
        Selection selection(std::move(index));
        if (!selection.index_) return selection;
        const std::vector<Entry>& entries = selection.index_->entries;
        for (size_t position = 0; position < entries.size(); ++position)
            if (pick(entries[position])) selection.mark(position);
        selection.settleMarks();
        return selection;
    }

    /// The entries of `index` at these positions (each below the number of its entries).
    static Selection atPositions(std::shared_ptr<const EntryIndex> index, const std::vector<uint32_t>& positions) {
        Selection selection(std::move(index));
        if (!selection.index_) return selection;
        for (const uint32_t position : positions) selection.mark(position);
        selection.settleMarks();
        return selection;
    }

    /// Moves the selection onto `index`, keeping its ids: the ids of its entries are marked, the others kept
    /// aside. One walk along both sorted lists of ids; nothing to do when it is on `index` already.
    void bindTo(const std::shared_ptr<const EntryIndex>& index);

    bool empty() const { return size() == 0; }
    /// How many ids are selected.
    size_t size() const { return markedIds_ + others_.size(); }
    bool contains(const std::string& id) const;
    /// Adds the id; whether it was missing.
    bool insert(const std::string& id);
    /// Removes the id; whether it was there.
    bool erase(const std::string& id);

    /// Calls `visit` with every entry of the index whose id is selected, in the index's list order.
    template <typename Visit>
    void forEachEntry(Visit visit) const {
        if (!index_ || markedIds_ == 0) return;
        const std::vector<Entry>& entries = index_->entries;
        for (size_t position = 0; position < entries.size(); ++position)
            if (marked(position)) visit(entries[position]);
    }

    /// The ids as a sorted set: a copy of each, for small selections and for checks.
    std::set<std::string> ids() const;

    friend bool operator==(const Selection& a, const Selection& b);

private:
    bool marked(size_t position) const { return (marks_[position / 64] >> (position % 64)) & 1u; }
    void mark(size_t position) { marks_[position / 64] |= uint64_t{1} << (position % 64); }
    void unmark(size_t position) { marks_[position / 64] &= ~(uint64_t{1} << (position % 64)); }
    /// After marking in bulk: marks every entry that shares an id with a marked one, and counts the ids.
    void settleMarks();
    /// Every selected id once, sorted.
    std::vector<const std::string*> sortedIds() const;

    std::shared_ptr<const EntryIndex> index_;
    std::vector<uint64_t> marks_;      ///< one bit per entry of the index, by position
    size_t markedIds_ = 0;             ///< how many ids the marked entries have
    std::vector<std::string> others_;  ///< sorted; the selected ids that no entry of the index has
};

} // namespace tidlow
