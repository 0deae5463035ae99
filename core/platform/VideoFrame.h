#pragma once
#include <filesystem>
#include <optional>

#include "Picture.h"

namespace tidlow {

/// A still picture of a video, for thumbnails, on libffmpegthumbnailer.
namespace VideoFrame {

/// A frame from a tenth into the video, fitted into a square of `maxPixelSize` (the aspect kept). Nothing when
/// the file cannot be read as a video. The path is handed to the decoder as a file, never as a URL.
std::optional<Picture> thumbnail(const std::filesystem::path& file, int maxPixelSize);

} // namespace VideoFrame
} // namespace tidlow
