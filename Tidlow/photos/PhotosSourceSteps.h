#pragma once
// What the operations of LibraryPhotosSource share; for its own source files only.
#include <optional>
#include <string>

#include "Log.h"
#include "photos/PhotoLibrary.h"

namespace tidlow {

/// The log of the Photos source (category "photos").
const Logger& photosLogger();

/// The main resource of the asset that has the identifier now; nothing when no asset has it or it has no
/// resources.
std::optional<AssetResource> mainResourceOf(const PhotoLibrary& library, const std::string& localIdentifier);

} // namespace tidlow
