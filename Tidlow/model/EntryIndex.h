#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "model/Entry.h"
#include "model/EntryIdOrder.h"

namespace tidlow {

/// A published list of entries with its order by id, never changed once made. The model and the selections
/// made of it share one copy, so that a selection can name entries by position instead of copying their ids.
struct EntryIndex {
    std::vector<Entry> entries;
    EntryIdOrder order;             ///< of `entries`
    std::vector<uint32_t> bySize;  ///< `positionsBySize(entries)`: the order of the large-files list
};

/// Entries of an index that a derived list picked, pointing into the index, which they keep alive.
struct PickedEntries {
    std::shared_ptr<const EntryIndex> index;
    std::vector<const Entry*> entries;
};

} // namespace tidlow
