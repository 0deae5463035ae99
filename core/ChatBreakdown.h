#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ChatUsage.h"
#include "MediaItem.h"

namespace tidlow {

/// Groups scanned media into chats by the folder directly below the scanned root and names each chat.
namespace ChatBreakdown {

/// The name of the chat of the files that lie directly in the root.
inline constexpr std::string_view notInAChatFolder = "Not in a chat folder";

/// Every item in exactly one chat, keyed by its first folder below `root` (symbolic links in both paths
/// resolved), or by the empty text when it lies directly in the root. A chat is named by `names` (chat folder
/// name -> readable name; may be empty), else by `displayName` of its folder, and the root's own files by
/// `notInAChatFolder`. Items are sorted largest first (equal sizes keep their order); chats by total size,
/// largest first, then by name in code-point order. Never fails.
std::vector<ChatUsage> chats(const std::vector<MediaItem>& items, const std::filesystem::path& root,
                             const std::map<std::string, std::string>& names);

/// A readable name made from a chat folder's name alone, valid UTF-8 whatever bytes the name holds:
/// "<digits>@s.whatsapp.net" -> "+<digits>"; "...@g.us" -> "Group " + its first 8 characters + "…";
/// "...@lid" -> "Contact " + its first 8 characters + "…"; "...@broadcast", "...@newsletter" ->
/// "Status & channels"; any other name unchanged.
std::string displayName(std::string_view forFolder);

} // namespace ChatBreakdown

} // namespace tidlow
