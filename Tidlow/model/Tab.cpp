/*
 * Maps each tab to its title and back; the reverse lookup tries each tab of `allTabs` in turn.
 */
#include "Tab.h"

namespace tidlow {

std::string_view rawValue(Tab tab) {
    switch (tab) {
    case Tab::duplicates: return "Duplicates";
    case Tab::similar: return "Similar";
    case Tab::clutter: return "Clutter";
    case Tab::chats: return "Chats";
    case Tab::large: return "Large & old";
    }
    // Reached only for a value outside the five cases.
    return "Duplicates";
}

std::optional<Tab> tabFromRawValue(std::string_view text) {
    for (Tab tab : allTabs)
        if (rawValue(tab) == text) return tab;
    return std::nullopt;
}

} // namespace tidlow
