#pragma once
#include <string>

namespace tidlow {

/// The parameters of compression, compared field by field.
struct CompressionSettings {
    int imageMaxPixels;     ///< largest side of a compressed photo, in pixels
    double imageQuality;    ///< lossy quality of the photo encoder, 0 to 1
    std::string videoPreset;  ///< name of the video export preset
    double minimumSaving;   ///< fraction of the original size that a replacement must save

    /// 2048 pixels, quality 0.7, "AVAssetExportPreset1280x720", a tenth: one shared value, built on first use.
    static const CompressionSettings& standard();

    bool operator==(const CompressionSettings&) const = default;
};

} // namespace tidlow
