#pragma once
#include <filesystem>
#include <string_view>

namespace tidlow {

/// Writes `bytes` to `path` atomically: into a temporary file beside it, flushed to disk, then renamed over
/// the old file, so a reader sees either the old or the new content, never a half-written file.
/// Throws std::system_error (with the system's error text) on failure; the old file is then untouched and no
/// temporary file is left behind. The folder must exist.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

} // namespace tidlow
