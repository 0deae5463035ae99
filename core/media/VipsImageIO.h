#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ImageIO.h"
#include "Picture.h"

namespace tidlow {

/// ImageIO's work in the media module, on libvips: the functions of ImageIO.h, and the pictures they make.
namespace VipsImageIO {

/// Sets libvips up for the process (see ImageIO::setUpImageLibrary); every function here does it first.
bool setUp();

std::optional<ImageIO::Properties> properties(const std::filesystem::path& file);
std::optional<Picture> thumbnail(const std::filesystem::path& file, int maxPixelSize, ImageIO::Decoding decoding);
std::optional<Picture> squareThumbnail(const std::filesystem::path& file, int side);
/// Nothing once written; otherwise the encoder's message.
std::optional<std::string> write(const Picture& picture, const std::filesystem::path& destination,
                                 ImageIO::Format format, double quality);
/// See Picture::fromPixels; nothing when libvips cannot make the picture.
std::optional<Picture> fromPixels(int width, int height, int bands, const std::vector<uint8_t>& pixels);

} // namespace VipsImageIO
} // namespace tidlow
