#include "SelectionGroups.h"

namespace tidlow {

namespace {

const Entry& entryOf(const Entry& entry) { return entry; }
const Entry& entryOf(const Entry* entry) { return *entry; }

template <typename Group>
bool containsAllOf(const Selection& selection, const Group& group) {
    // A selection smaller than the group cannot hold all of it: no need to look.
    if (group.empty() || selection.size() < group.size()) return false;
    for (const auto& member : group)
        if (!selection.contains(entryOf(member).id)) return false;
    return true;
}

template <typename Group>
Selection toggled(Selection selection, const Group& group) {
    if (containsAllOf(selection, group)) {
        for (const auto& member : group) selection.erase(entryOf(member).id);
    } else {
        for (const auto& member : group) selection.insert(entryOf(member).id);
    }
    return selection;
}

} // namespace

bool containsAll(const Selection& selection, const std::vector<Entry>& group) { return containsAllOf(selection, group); }

bool containsAll(const Selection& selection, const std::vector<const Entry*>& group) {
    return containsAllOf(selection, group);
}

Selection toggledGroup(Selection selection, const std::vector<Entry>& group) { return toggled(std::move(selection), group); }

Selection toggledGroup(Selection selection, const std::vector<const Entry*>& group) {
    return toggled(std::move(selection), group);
}

} // namespace tidlow
