#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "Picture.h"

namespace tidlow {

/// Reading and writing image files, on libvips. Decoding sniffs the content (never trusts the extension) and
/// file names are never parsed for options.
namespace ImageIO {

/// Sets libvips up for the whole process, once, as the pictures of this program need it: decoders not meant for
/// untrusted input blocked, no operation cache, one thread per picture. Every function here does it before its
/// first use of libvips. A program that also draws with libvips itself (tools, tests) calls this first, before
/// any of its threads uses libvips: the set-up changes settings that running operations read, and with the
/// operation cache on, threads that draw in place while others drop shared operations crash libvips.
/// False when the media module cannot be loaded or libvips cannot start.
bool setUpImageLibrary();

/// The properties of a file's first image as stored (before any orientation is applied).
struct Properties {
    std::optional<int64_t> pixelWidth;
    std::optional<int64_t> pixelHeight;
    std::optional<int> orientation;  ///< EXIF orientation 1..8, when the file has one
    std::optional<bool> hasAlpha;
    std::string format;              ///< the decoder's name: "jpeg", "png", "heif", "gif", "webp", "tiff", ...
    int frameCount = 1;              ///< more than one for an animation (GIF, WebP, APNG) or an image sequence
};

/// Pictures larger than this many pixels are refused before any pixel is decoded.
inline constexpr int64_t maximumPixelCount = 300'000'000;

/// The properties of the file's first image, or nothing when the file cannot be read as an image.
std::optional<Properties> properties(const std::filesystem::path& file);

/// How a thumbnail is decoded.
enum class Decoding {
    /// Whatever can be decoded is used, as viewers do: a truncated file gives its top part over grey. Good
    /// enough to look at or to compare.
    lenient,
    /// For a picture that is to replace its file: a truncated or damaged file gives nothing, and the colours
    /// are converted from the file's colour profile (Display P3, Adobe RGB, ...) to sRGB, so that the
    /// picture looks as the file does without its profile.
    faithful,
};

/// A thumbnail of the file's first image: decoded from the full image (never an embedded preview), the
/// orientation applied, the longer side at most `maxPixelSize` (never enlarged). Nothing when the file cannot
/// be read as an image or is larger than `maximumPixelCount`.
std::optional<Picture> thumbnail(const std::filesystem::path& file, int maxPixelSize,
                                 Decoding decoding = Decoding::lenient);

/// A small picture of the file's first image for a square of `side` pixels: scaled (shrunk while decoding
/// where the format allows) so that it covers the square, the orientation applied, then cut to the square's
/// centre. A picture smaller than the square is not enlarged. Nothing when the file cannot be read as an
/// image or is larger than `maximumPixelCount`.
std::optional<Picture> squareThumbnail(const std::filesystem::path& file, int side);

enum class Format { jpeg, heic, png };

struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Encodes the picture into `destination` (created or replaced) at the lossy `quality` (0..1; PNG is
/// lossless and ignores it), with no metadata. Throws WriteError with the encoder's message on failure.
void write(const Picture& picture, const std::filesystem::path& destination, Format format, double quality);

} // namespace ImageIO
} // namespace tidlow
