#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace tidlow {

/// A kind of clutter. The order of the cases is the order in which the clutter list shows its sections.
enum class ClutterKind { greeting, forward, screenshot, sticker, blurry, dark };

inline constexpr std::array<ClutterKind, 6> allClutterKinds{ClutterKind::greeting,   ClutterKind::forward,
                                                           ClutterKind::screenshot, ClutterKind::sticker,
                                                           ClutterKind::blurry,     ClutterKind::dark};

/// The case name ("greeting", ...).
std::string_view rawValue(ClutterKind kind);
std::optional<ClutterKind> clutterKindFromRawValue(std::string_view text);
/// Plural title of the kind's section ("Greetings", ...).
std::string_view label(ClutterKind kind);
/// One sentence shown under the title.
std::string_view explanation(ClutterKind kind);

} // namespace tidlow
