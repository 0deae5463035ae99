/*
 * Implements a set of ids stored as one bit per entry of a shared index plus a sorted vector of
 * ids that name no entry. `bindTo` and `sortedIds` both rely on the index's positions being in id
 * order, so entries of one id lie side by side. `contains`, `insert` and `erase` look an id up
 * among the index's entries first and fall back to `others_`. `settleMarks` fixes marks and the id
 * count after bulk marking, and `sortedIds` feeds `bindTo`, `ids` and equality.
 */
#include "model/Selection.h"

#include <algorithm>
#include <bit>

namespace tidlow {

Selection::Selection(std::shared_ptr<const EntryIndex> index) : index_(std::move(index)) {
    // One bit per entry, rounded up to whole words: 100 entries give (100+63)/64 = 2 words, and
    // the last 28 bits are never marked.
    if (index_) marks_.assign((index_->entries.size() + 63) / 64, 0);
}

Selection::Selection(std::initializer_list<std::string> ids) : others_(ids) {
    // `others_` must be sorted and unique for the binary search and `lower_bound` below;
    // {"b","a","b"} becomes {"a","b"}.
    std::sort(others_.begin(), others_.end());
    others_.erase(std::unique(others_.begin(), others_.end()), others_.end());
}

Selection::Selection(const std::set<std::string>& ids) : others_(ids.begin(), ids.end()) {}

void Selection::bindTo(const std::shared_ptr<const EntryIndex>& index) {
    // Same pointer, including two null ones, means nothing changes.
    if (index == index_) return;
    // A fresh selection is built on the new index and then replaces this one whole.
    Selection bound(index);
    const std::vector<Entry> noEntries;
    // Without an index both lists are empty, so every id goes aside into `others_`.
    const std::vector<Entry>& entries = index ? index->entries : noEntries;
    const std::vector<uint32_t> noPositions;
    const std::vector<uint32_t>& positions = index ? index->order.positions() : noPositions;
    size_t at = 0;
    // The ids come sorted, as the positions are, so `at` only moves forward: one merge walk over
    // both lists.
    for (const std::string* id : sortedIds()) {
        while (at < positions.size() && entries[positions[at]].id < *id) ++at;
        const size_t first = at;
        for (; at < positions.size() && entries[positions[at]].id == *id; ++at) bound.mark(positions[at]);
        // An id counts once, however many entries carry it.
        if (at > first)
            ++bound.markedIds_;
        else
            bound.others_.push_back(*id);
    }
    *this = std::move(bound);
}

bool Selection::contains(const std::string& id) const {
    if (index_) {
        // All entries of one id share one mark state, so the first position answers for all of
        // them.
        const auto positions = index_->order.positionsOf(index_->entries, id);
        if (!positions.empty()) return marked(positions.front());
    }
    // An id that names no entry of the index can only be in `others_`.
    return std::binary_search(others_.begin(), others_.end(), id);
}

bool Selection::insert(const std::string& id) {
    if (index_) {
        const auto positions = index_->order.positionsOf(index_->entries, id);
        if (!positions.empty()) {
            if (marked(positions.front())) return false;
            // Every entry of the id gets marked, yet the id counts once.
            for (const uint32_t position : positions) mark(position);
            ++markedIds_;
            return true;
        }
    }
    // Inserting at `lower_bound` keeps `others_` sorted and free of duplicates.
    const auto at = std::lower_bound(others_.begin(), others_.end(), id);
    if (at != others_.end() && *at == id) return false;
    others_.insert(at, id);
    return true;
}

bool Selection::erase(const std::string& id) {
    if (index_) {
        const auto positions = index_->order.positionsOf(index_->entries, id);
        if (!positions.empty()) {
            // The first entry's mark stands for every entry of the id.
            if (!marked(positions.front())) return false;
            for (const uint32_t position : positions) unmark(position);
            --markedIds_;
            return true;
        }
    }
    const auto at = std::lower_bound(others_.begin(), others_.end(), id);
    if (at == others_.end() || *at != id) return false;
    others_.erase(at);
    return true;
}

// `index_` must be set; the callers call this only after their null check.
void Selection::settleMarks() {
    markedIds_ = 0;
    if (!index_->order.hasRepeatedIds()) {
        // With one entry per id, each set bit is one id: a word 0b1011 adds 3.
        for (const uint64_t word : marks_) markedIds_ += static_cast<size_t>(std::popcount(word));
        return;
    }
    // Entries of one id lie side by side in the id order: a run with one marked entry gets all marked.
    const std::vector<Entry>& entries = index_->entries;
    const std::vector<uint32_t>& positions = index_->order.positions();
    // Walks the runs [first, end) of equal ids in id order.
    for (size_t first = 0, end = 0; first < positions.size(); first = end) {
        bool any = false;
        for (end = first; end < positions.size() && entries[positions[end]].id == entries[positions[first]].id; ++end)
            any = any || marked(positions[end]);
        if (!any) continue;
        for (size_t at = first; at < end; ++at) mark(positions[at]);
        ++markedIds_;
    }
}

// The pointers point into the index's entries and into `others_`, so they hold only while neither
// changes.
std::vector<const std::string*> Selection::sortedIds() const {
    std::vector<const std::string*> ids;
    ids.reserve(size());
    auto other = others_.begin();
    if (index_ && markedIds_ > 0) {
        const std::vector<Entry>& entries = index_->entries;
        const bool repeated = index_->order.hasRepeatedIds();
        for (const uint32_t position : index_->order.positions()) {
            if (!marked(position)) continue;
            const std::string& id = entries[position].id;
            // Further entries of a repeated id follow the first one directly, so the id is added
            // once.
            if (repeated && !ids.empty() && *ids.back() == id) continue;
            // No id aside is an entry's, so the two lists never hold the same id.
            for (; other != others_.end() && *other < id; ++other) ids.push_back(&*other);
            ids.push_back(&id);
        }
    }
    // Ids aside that sort after every marked id, or all of them when nothing is marked.
    for (; other != others_.end(); ++other) ids.push_back(&*other);
    return ids;
}

std::set<std::string> Selection::ids() const {
    std::set<std::string> ids;
    // The input is sorted, so hinting at the end makes each insertion cheap.
    for (const std::string* id : sortedIds()) ids.emplace_hint(ids.end(), *id);
    return ids;
}

bool operator==(const Selection& a, const Selection& b) {
    if (a.size() != b.size()) return false;
    // On one index the bit vectors have the same length, and equal bits and equal ids aside mean
    // equal ids.
    if (a.index_ == b.index_) return a.marks_ == b.marks_ && a.others_ == b.others_;
    // On different indexes, the sorted id lists are compared string by string.
    const auto aIds = a.sortedIds();
    const auto bIds = b.sortedIds();
    return std::equal(aIds.begin(), aIds.end(), bIds.begin(), bIds.end(),
                      [](const std::string* x, const std::string* y) { return *x == *y; });
}

} // namespace tidlow
