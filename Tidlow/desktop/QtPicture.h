#pragma once
#include <filesystem>
#include <optional>

#include <QImage>

namespace tidlow {

class Picture;

/// The picture as a Qt image (with alpha where the picture has it); a null image when it cannot be made.
QImage toQImage(const Picture& picture);
/// The picture as a Qt image; nothing when there is no picture or it cannot be converted.
std::optional<QImage> toQImage(const std::optional<Picture>& picture);

/// The file's first image, upright, its longer side at most `maxPixelSize` (never enlarged), decoded by the
/// core's image reader, so every format the scan lists as a photo (HEIC and WebP too) can be shown. Nothing
/// when the file cannot be read as an image. Slow: never call it on the main thread.
std::optional<QImage> decodePicture(const std::filesystem::path& file, int maxPixelSize);

} // namespace tidlow
