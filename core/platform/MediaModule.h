#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ImageIO.h"
#include "Picture.h"
#include "TextRecognizer.h"

namespace tidlow {

/// The work that needs the large media libraries (libvips, FFmpeg through libffmpegthumbnailer, Tesseract,
/// OpenCV), in a shared module of its own (libtidlow_media.so) that is loaded on first use: linked into the
/// program, those libraries and the hundreds they pull in were mapped and relocated before the window could
/// appear. ImageIO, Picture, VideoFrame and TextRecognizer forward to it.
class MediaModule {
public:
    virtual ~MediaModule() = default;

    /// See ImageIO::setUpImageLibrary.
    virtual bool setUpImageLibrary() const = 0;
    virtual std::optional<ImageIO::Properties> imageProperties(const std::filesystem::path& file) const = 0;
    virtual std::optional<Picture> thumbnail(const std::filesystem::path& file, int maxPixelSize,
                                             ImageIO::Decoding decoding) const = 0;
    virtual std::optional<Picture> squareThumbnail(const std::filesystem::path& file, int side) const = 0;
    /// Nothing once written; otherwise the encoder's message. Exceptions of the module's own types would not be
    /// recognised across the module's boundary, so failures come back as values.
    virtual std::optional<std::string> write(const Picture& picture, const std::filesystem::path& destination,
                                             ImageIO::Format format, double quality) const = 0;
    /// Nothing when the pixels cannot be made into a picture.
    virtual std::optional<Picture> pictureFromPixels(int width, int height, int bands,
                                                     const std::vector<uint8_t>& pixels) const = 0;
    virtual std::optional<Picture> videoThumbnail(const std::filesystem::path& file, int maxPixelSize) const = 0;
    virtual std::vector<TextRecognizer::Observation> recognizeText(const Picture& picture,
                                                                   const TextRecognizer::Enough& enough) const = 0;
};

/// Raised whenever MediaModule or Picture::Impl change, so that a module left from another build is refused
/// instead of called through the wrong table.
inline constexpr int mediaModuleInterfaceVersion = 2;

inline constexpr const char* mediaModuleFileName = "libtidlow_media.so";
/// The module's one exported function (see loadModule in ModuleLoader.h).
inline constexpr const char* mediaModuleEntryName = "tidlow_media_module";

} // namespace tidlow
