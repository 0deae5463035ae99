#pragma once
#include <cstdint>
#include <vector>

namespace tidlow {

/// Resamples an 8-bit bitmap of `width` x `height` with `bands` interleaved channels (row-major) to `outWidth` x
/// `outHeight` by area averaging: every output pixel is the mean of the part of the input that it covers, input
/// pixels cut by its edges counted by the fraction inside. Halving a side averages pairs of pixels exactly, as
/// drawing a picture at half its size does. Empty when a size is not positive or `pixels` is too short.
std::vector<uint8_t> areaAverage(const std::vector<uint8_t>& pixels, int width, int height, int outWidth,
                                 int outHeight, int bands = 1);

} // namespace tidlow
