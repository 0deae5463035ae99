#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace tidlow {

/// The result list shown. The order of the cases is the order of `allTabs`.
enum class Tab { duplicates, similar, clutter, chats, large };

inline constexpr std::array<Tab, 5> allTabs{Tab::duplicates, Tab::similar, Tab::clutter, Tab::chats, Tab::large};

/// The tab's title, which is also its text value and its `id`: "Duplicates", "Similar", "Clutter", "Chats",
/// "Large & old".
std::string_view rawValue(Tab tab);
/// Exactly one of the five titles, case-sensitively; nothing for any other text.
std::optional<Tab> tabFromRawValue(std::string_view text);

} // namespace tidlow
