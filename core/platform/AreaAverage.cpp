#include "AreaAverage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tidlow {
namespace {

/// The input pixels one output pixel of an axis covers, with the fraction of it that each contributes.
struct Span {
    int first = 0;
    std::vector<float> weights;  // sum to 1
};

std::vector<Span> spans(int in, int out) {
    std::vector<Span> result(static_cast<size_t>(out));
    const double step = static_cast<double>(in) / out;
    for (int i = 0; i < out; ++i) {
        const double from = i * step;
        const double to = (i + 1) * step;
        const int first = std::min(in - 1, static_cast<int>(std::floor(from)));
        const int last = std::clamp(static_cast<int>(std::ceil(to)) - 1, first, in - 1);
        Span& span = result[static_cast<size_t>(i)];
        span.first = first;
        for (int j = first; j <= last; ++j) {
            const double covered = std::min(to, j + 1.0) - std::max(from, static_cast<double>(j));
            span.weights.push_back(static_cast<float>(std::max(0.0, covered) / step));
        }
    }
    return result;
}

} // namespace

std::vector<uint8_t> areaAverage(const std::vector<uint8_t>& pixels, int width, int height, int outWidth,
                                 int outHeight, int bands) {
    if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0 || bands <= 0) return {};
    const size_t inRow = static_cast<size_t>(width) * static_cast<size_t>(bands);
    const size_t outRow = static_cast<size_t>(outWidth) * static_cast<size_t>(bands);
    if (pixels.size() < inRow * static_cast<size_t>(height)) return {};
    const std::vector<Span> across = spans(width, outWidth);
    const std::vector<Span> down = spans(height, outHeight);

    // Down the columns first, whole rows at a time (contiguous, so the compiler vectorises it), into floats so
    // that rounding happens once; then along the fewer rows that remain.
    std::vector<float> line(inRow);
    std::vector<uint8_t> result(outRow * static_cast<size_t>(outHeight));
    for (int y = 0; y < outHeight; ++y) {
        const Span& span = down[static_cast<size_t>(y)];
        std::fill(line.begin(), line.end(), 0.0f);
        for (size_t k = 0; k < span.weights.size(); ++k) {
            const float weight = span.weights[k];
            const uint8_t* in = pixels.data() + static_cast<size_t>(span.first + static_cast<int>(k)) * inRow;
            for (size_t i = 0; i < inRow; ++i) line[i] += weight * static_cast<float>(in[i]);
        }
        uint8_t* out = result.data() + static_cast<size_t>(y) * outRow;
        for (int x = 0; x < outWidth; ++x) {
            const Span& taps = across[static_cast<size_t>(x)];
            for (int b = 0; b < bands; ++b) {
                const float* p = line.data() + static_cast<size_t>(taps.first) * bands + b;
                float sum = 0;
                for (size_t k = 0; k < taps.weights.size(); ++k) sum += taps.weights[k] * p[k * static_cast<size_t>(bands)];
                // The weights are positive and sum to 1, so the sum lies within 0..255: round half up.
                out[static_cast<size_t>(x) * bands + b] = static_cast<uint8_t>(std::min(255.0f, sum + 0.5f));
            }
        }
    }
    return result;
}

} // namespace tidlow
