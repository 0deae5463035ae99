#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tidlow {

/// One of the two WhatsApp applications whose media this program cleans. The order of the cases is the order
/// of `allWhatsAppLocations`.
enum class WhatsAppLocation { whatsApp, business };

inline constexpr std::array<WhatsAppLocation, 2> allWhatsAppLocations{WhatsAppLocation::whatsApp,
                                                                     WhatsAppLocation::business};

/// The case name ("whatsApp", "business").
std::string_view rawValue(WhatsAppLocation location);
/// Exactly one of the two case names, case-sensitively; nothing otherwise.
std::optional<WhatsAppLocation> whatsAppLocationFromRawValue(std::string_view text);
/// The name shown for the location ("WhatsApp on this computer", ...).
std::string_view displayName(WhatsAppLocation location);
/// The folder in which the application keeps one sub-folder of media per chat:
/// `home`/Library/Group Containers/<app group>/Message/Media. The chat database lies two levels up.
std::filesystem::path mediaFolder(WhatsAppLocation location, const std::filesystem::path& home);

} // namespace tidlow
