#pragma once
#include <vector>

#include "model/Entry.h"
#include "model/EntryIdOrder.h"

namespace tidlow {

/// A published list of entries with its order by id, never changed once made. The model and the selections
/// made of it share one copy, so that a selection can name entries by position instead of copying their ids.
struct EntryIndex {
    std::vector<Entry> entries;
    EntryIdOrder order;  ///< of `entries`
};

} // namespace tidlow
