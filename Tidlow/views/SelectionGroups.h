#pragma once
#include <set>
#include <string>
#include <vector>

#include "model/Entry.h"

// The "Select All" / "Deselect" buttons of the clutter sections and the chats act on a group of entries: the
// entries themselves (a clutter section) or pointers to them (a filtered chat).

namespace tidlow {

/// Whether every entry's id is in the selection (false for an empty group).
bool containsAll(const std::set<std::string>& selection, const std::vector<Entry>& group);
bool containsAll(const std::set<std::string>& selection, const std::vector<const Entry*>& group);

/// The selection after the group's button: without the group's ids when all of them were selected
/// ("Deselect"), otherwise with all of them added ("Select All"); other ids stay.
std::set<std::string> toggledGroup(std::set<std::string> selection, const std::vector<Entry>& group);
std::set<std::string> toggledGroup(std::set<std::string> selection, const std::vector<const Entry*>& group);

} // namespace tidlow
