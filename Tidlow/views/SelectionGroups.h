#pragma once
#include <vector>

#include "model/Entry.h"
#include "model/Selection.h"

// The "Select All" / "Deselect" buttons of the clutter sections and the chats act on a group of entries.

namespace tidlow {

/// Whether every entry's id is in the selection (false for an empty group).
bool containsAll(const Selection& selection, const std::vector<Entry>& group);

/// The selection after the group's button: without the group's ids when all of them were selected
/// ("Deselect"), otherwise with all of them added ("Select All"); other ids stay.
Selection toggledGroup(Selection selection, const std::vector<Entry>& group);

} // namespace tidlow
