#pragma once
#include <filesystem>
#include <functional>
#include <string_view>

namespace tidlow {

/// Writes `bytes` to `path` atomically: into a temporary file beside it, flushed to disk, then renamed over
/// the old file, so a reader sees either the old or the new content, never a half-written file.
/// Throws std::system_error (with the system's error text) on failure; the old file is then untouched and no
/// temporary file is left behind. The folder must exist.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

/// Receives the consecutive pieces of a file's content.
using ByteSink = std::function<void(std::string_view piece)>;

/// The same for content made piece by piece, so that a large file is never held in memory whole: `produce`
/// hands the pieces to the sink it is given, in order. An exception from `produce` abandons the temporary
/// file and is passed on; the old file is untouched.
void writeFileAtomically(const std::filesystem::path& path, const std::function<void(const ByteSink&)>& produce);

} // namespace tidlow
