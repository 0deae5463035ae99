#pragma once
#include <filesystem>

#include "photos/PhotoLibrary.h"

namespace tidlow {

/// Carrying out one confirmed change of the Pictures library.
namespace PicturesChange {

/// Moves the deleted assets' files to the Trash, then moves each created file into the deepest of its albums
/// (the library's top without one) under its original file name (the first free name when that is taken),
/// writes its date taken and place into its EXIF where the format allows, sets its favourite mark and gives
/// it its content date. All or nothing: when a step fails, what was done is undone (created files removed,
/// trashed files put back) and the outcome carries the error. Blocks; never throws.
ChangeOutcome apply(std::filesystem::path root, LibraryChange change);

} // namespace PicturesChange
} // namespace tidlow
