#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tidlow {

/// A decoded picture, upright (any orientation tag already applied to the pixels), in 8-bit sRGB with or
/// without alpha. Copies share the pixels. Made by ImageIO; the image library stays hidden behind it.
class Picture {
public:
    struct Impl;

    int width() const;
    int height() const;
    /// The decoded pixels carry an alpha channel.
    bool hasAlpha() const;

    /// A zero-filled 8-bit grey bitmap of exactly `width` x `height` (row-major, one byte a pixel) with the
    /// picture drawn into its whole rectangle by area averaging, alpha composed onto black. Nothing when it
    /// cannot be made.
    std::optional<std::vector<uint8_t>> greyBitmap(int width, int height) const;
    /// The picture's pixels as 8-bit RGB (row-major, three bytes a pixel), alpha composed onto black.
    std::vector<uint8_t> rgb() const;
    /// The picture's pixels as 8-bit RGBA (row-major, four bytes a pixel, not premultiplied); opaque where the
    /// picture has no alpha. Empty when they cannot be made.
    std::vector<uint8_t> rgba() const;

    /// A picture made of raw 8-bit pixels with `bands` channels (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA), for
    /// callers that draw their own pictures.
    static Picture fromPixels(int width, int height, int bands, const std::vector<uint8_t>& pixels);

    explicit Picture(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    const Impl& impl() const { return *impl_; }

private:
    std::shared_ptr<const Impl> impl_;
};

} // namespace tidlow
