#pragma once
#include <cstdint>
#include <string>

namespace tidlow {

/// The measured properties of one photo, on which clutter classification rests.
struct ImageTraits {
    int64_t width = 0;          ///< pixels, upright
    int64_t height = 0;         ///< pixels, upright
    bool hasAlpha = false;
    std::string text;           ///< recognised text, lower-cased, pieces joined by single spaces
    double textCoverage = 0;    ///< fraction of the picture covered by text boxes, 0..1
    double sharpness = 0;       ///< variance of the grey-level Laplacian (grey levels scaled to 0..1)
    double brightness = 0;      ///< mean grey level, 0..1

    bool operator==(const ImageTraits&) const = default;
};

} // namespace tidlow
