#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace tidlow {

/// The whole content of a regular file, or nothing when it cannot be opened or read (missing, unreadable, a
/// folder) or is not a regular file (a FIFO or a device, never waited on).
std::optional<std::string> readFileContents(const std::filesystem::path& path);

} // namespace tidlow
