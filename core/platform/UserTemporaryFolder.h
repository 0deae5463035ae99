#pragma once
#include <filesystem>
#include <string>

namespace tidlow {

/// The folder of the user's own for temporary files that may hold private pictures (previews, compression
/// runs): "Tidlow" in the cache folder ($XDG_CACHE_HOME, else ~/.cache), on disk. Never the shared /tmp,
/// where other users could read the files or plant their own in a folder made first, and never the runtime
/// folder ($XDG_RUNTIME_DIR), which lives in memory and is too small for copies of videos.
namespace UserTemporaryFolder {

/// The folder, made when missing (mode 0700) and checked before use: a folder, not a link, owned by this
/// user, closed to everyone else (a wider mode of the user's own folder is narrowed). Throws
/// std::system_error when it cannot be had.
std::filesystem::path path();

/// A fresh folder `name` inside `path()`, mode 0700; fails (EEXIST) rather than use one that is there.
std::filesystem::path makeFolder(const std::string& name);

} // namespace UserTemporaryFolder

} // namespace tidlow
