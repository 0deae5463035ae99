#include "SelectionGroups.h"

namespace tidlow {

bool containsAll(const Selection& selection, const std::vector<Entry>& group) {
    // A selection smaller than the group cannot hold all of it: no need to look.
    if (group.empty() || selection.size() < group.size()) return false;
    for (const Entry& entry : group)
        if (!selection.contains(entry.id)) return false;
    return true;
}

Selection toggledGroup(Selection selection, const std::vector<Entry>& group) {
    if (containsAll(selection, group)) {
        for (const Entry& entry : group) selection.erase(entry.id);
    } else {
        for (const Entry& entry : group) selection.insert(entry.id);
    }
    return selection;
}

} // namespace tidlow
