#pragma once
#include <filesystem>
#include <string>

namespace tidlow {

/// A folder's path as messages show it: a leading "/private" is dropped when a "/" follows it (the system
/// folders reached through that link read as their short names), then a path inside `home` is abbreviated
/// with "~" ("~" for `home` itself, "~/rest" below it). Any other path is shown whole.
std::string displayPath(const std::filesystem::path& folder, const std::filesystem::path& home);

} // namespace tidlow
