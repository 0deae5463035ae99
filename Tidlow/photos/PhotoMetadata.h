#pragma once
#include <filesystem>
#include <optional>

#include "Date.h"
#include "photos/PhotoLibrary.h"

namespace tidlow {

/// The metadata of photo files that the Pictures library treats as an asset's own: the EXIF date taken and
/// place (libexiv2), and the favourite mark kept in the file's "user." extended attributes.
namespace PhotoMetadata {

struct Exif {
    std::optional<Date> taken;  ///< DateTimeOriginal, in its offset when one is given, else in local time
    std::optional<PhotoPlace> place;
};

/// What the file's EXIF says; nothing of it when the file has no EXIF or cannot be read.
Exif readExif(const std::filesystem::path& file);
/// The same of the open file.
Exif readExif(int fd);

/// Writes the date taken and the place into the file's EXIF, keeping what else it holds. False when the
/// format cannot hold EXIF here (videos, HEIC) or the write fails; the file is unchanged then.
bool writeExif(const std::filesystem::path& file, const std::optional<Date>& taken,
               const std::optional<PhotoPlace>& place);

/// The "user." extended attributes of the open file; empty when it has none or they cannot be read.
FavoriteMark readMarks(int fd);
/// Sets the marks on the open file; false when one could not be set.
bool writeMarks(int fd, const FavoriteMark& marks);

} // namespace PhotoMetadata
} // namespace tidlow
