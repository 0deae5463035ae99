#include "FeaturePrint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

// The print is made of three blocks:
//
//   edges   - how strongly the picture's edges run in each of 8 directions, in each cell of a 4 x 4 grid;
//   layout  - where the picture is light and dark, on an 8 x 8 grid;
//   colour  - the picture's colour (chroma, without lightness) on a 4 x 4 grid.
//
// All three are read from the picture stretched to a square of 64 x 64 samples, averaged over the areas they
// cover (so every thumbnail size and JPEG's 8 x 8 block noise average out) and, for edges and layout, blurred
// over a few samples: a crop of 5 % moves the content by at most 3 samples, which a coarse grid with soft cell
// borders hardly notices. Edges and layout are normalised (layout without its mean), so a change of brightness
// or contrast cancels out; colour keeps its absolute values, since a blue and a red picture with the same shapes
// are different pictures. The block weights and the overall scale were calibrated on real photographs so that
// look-alikes fall within a distance of 0.25 (bench/README.md). Each block is then stored as its cosine
// transform, coarse variations first, all blocks interleaved by coarseness: an orthonormal change of basis,
// which keeps every distance, but puts what tells pictures apart at the front, so that the grouping can settle
// most pairs from the first elements.

namespace tidlow::FeaturePrint {
namespace {

constexpr int grid = 64;             // samples a side of the square the picture is read into
constexpr float edgeBlur = 1.0f;     // sigma of the Gaussian blur before edges, in samples
constexpr float layoutBlur = 2.0f;   // sigma of the Gaussian blur before layout, in samples
constexpr int edgeCells = 4;         // edge histograms on edgeCells x edgeCells cells
constexpr int edgeDirections = 8;    // signed directions, 45 degrees apart
constexpr int layoutSize = 8;        // layout on layoutSize x layoutSize cells
constexpr int colourSize = 4;        // colour on colourSize x colourSize cells

constexpr float edgeWeight = 1.0f;
constexpr float layoutWeight = 0.6f;
constexpr float colourWeight = 1.0f;
constexpr float scale = 0.5f;  // puts the threshold 0.25 at an unscaled distance of 0.5

// Below these norms a block is noise rather than content (a flat or nearly black picture): it is scaled as if it
// had this norm, so that it stays small instead of being blown up to full length.
constexpr float edgeFloor = 0.5f;     // length of the histograms, in lightness steps (0..1) summed over samples
constexpr float layoutFloor = 0.02f;  // standard deviation of the lightness, 0..1

constexpr int edgeLength = edgeCells * edgeCells * edgeDirections;
constexpr int layoutLength = layoutSize * layoutSize;
constexpr int colourLength = 2 * colourSize * colourSize;

using Plane = std::vector<float>;

/// For each of `to` output samples, the input samples it covers and their shares, for averaging `from` samples
/// down (or stretching them up) to `to`.
std::vector<std::vector<std::pair<int, float>>> areaShares(int from, int to) {
    std::vector<std::vector<std::pair<int, float>>> shares(static_cast<size_t>(to));
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double begin = i * step, end = (i + 1) * step;
        for (int s = static_cast<int>(begin); s < from && s < end; ++s) {
            const double covered = std::min(end, s + 1.0) - std::max(begin, static_cast<double>(s));
            if (covered > 0) shares[static_cast<size_t>(i)].emplace_back(s, static_cast<float>(covered / step));
        }
    }
    return shares;
}

/// The plane (width x height, row-major) averaged over areas into toWidth x toHeight.
Plane resampled(const Plane& plane, int width, int height, int toWidth, int toHeight) {
    const auto across = areaShares(width, toWidth), down = areaShares(height, toHeight);
    Plane rows(static_cast<size_t>(toWidth) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < toWidth; ++x) {
            float sum = 0;
            for (const auto& [s, share] : across[static_cast<size_t>(x)])
                sum += share * plane[static_cast<size_t>(y) * width + s];
            rows[static_cast<size_t>(y) * toWidth + x] = sum;
        }
    Plane out(static_cast<size_t>(toWidth) * toHeight);
    for (int y = 0; y < toHeight; ++y)
        for (const auto& [s, share] : down[static_cast<size_t>(y)])
            for (int x = 0; x < toWidth; ++x)
                out[static_cast<size_t>(y) * toWidth + x] += share * rows[static_cast<size_t>(s) * toWidth + x];
    return out;
}

/// The picture's lightness and two colour differences (ITU-R BT.601: 0..1 and about -0.5..0.5), each averaged
/// over areas into a grid x grid plane. Row by row, so that a large picture needs no full-size planes.
void readSquare(const std::vector<uint8_t>& rgb, int width, int height, Plane& light, Plane& blue, Plane& red) {
    const auto across = areaShares(width, grid), down = areaShares(height, grid);
    Plane rows[3];
    for (Plane& plane : rows) plane.assign(static_cast<size_t>(grid) * height, 0.0f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < grid; ++x) {
            float sums[3] = {};
            for (const auto& [s, share] : across[static_cast<size_t>(x)]) {
                const uint8_t* pixel = rgb.data() + (static_cast<size_t>(y) * width + s) * 3;
                const float r = pixel[0] / 255.0f, g = pixel[1] / 255.0f, b = pixel[2] / 255.0f;
                const float lightness = 0.299f * r + 0.587f * g + 0.114f * b;
                sums[0] += share * lightness;
                sums[1] += share * (0.564f * (b - lightness));
                sums[2] += share * (0.713f * (r - lightness));
            }
            for (int c = 0; c < 3; ++c) rows[c][static_cast<size_t>(y) * grid + x] = sums[c];
        }
    Plane* out[3] = {&light, &blue, &red};
    for (int c = 0; c < 3; ++c) {
        out[c]->assign(static_cast<size_t>(grid) * grid, 0.0f);
        for (int y = 0; y < grid; ++y)
            for (const auto& [s, share] : down[static_cast<size_t>(y)])
                for (int x = 0; x < grid; ++x)
                    (*out[c])[static_cast<size_t>(y) * grid + x] += share * rows[c][static_cast<size_t>(s) * grid + x];
    }
}

/// A separable Gaussian blur of a grid x grid plane, edges extended.
Plane blurred(const Plane& plane, float sigma) {
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> kernel(static_cast<size_t>(2 * radius + 1));
    float total = 0;
    for (int i = -radius; i <= radius; ++i)
        total += kernel[static_cast<size_t>(i + radius)] = std::exp(-0.5f * i * i / (sigma * sigma));
    for (float& k : kernel) k /= total;
    const auto at = [](int i) { return static_cast<size_t>(std::clamp(i, 0, grid - 1)); };
    Plane across(plane.size()), out(plane.size());
    for (int y = 0; y < grid; ++y)
        for (int x = 0; x < grid; ++x) {
            float sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += kernel[static_cast<size_t>(i + radius)] * plane[static_cast<size_t>(y) * grid + at(x + i)];
            across[static_cast<size_t>(y) * grid + x] = sum;
        }
    for (int y = 0; y < grid; ++y)
        for (int x = 0; x < grid; ++x) {
            float sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += kernel[static_cast<size_t>(i + radius)] * across[at(y + i) * grid + static_cast<size_t>(x)];
            out[static_cast<size_t>(y) * grid + x] = sum;
        }
    return out;
}

/// Scales the values to unit length, or by 1 / floor when they are shorter than `floor`.
void normalise(float* values, int count, float floor) {
    float sum = 0;
    for (int i = 0; i < count; ++i) sum += values[i] * values[i];
    const float norm = std::max(std::sqrt(sum), floor);
    for (int i = 0; i < count; ++i) values[i] /= norm;
}

/// Histograms of gradient directions weighted by gradient strength, each sample shared between its two nearest
/// directions and its four nearest cells, so that nothing jumps when an edge moves or turns a little.
void addEdges(const Plane& light, float* out) {
    std::fill(out, out + edgeLength, 0.0f);
    constexpr float cell = static_cast<float>(grid) / edgeCells;
    constexpr float twoPi = 2 * std::numbers::pi_v<float>;
    for (int y = 1; y < grid - 1; ++y)
        for (int x = 1; x < grid - 1; ++x) {
            const size_t at = static_cast<size_t>(y) * grid + x;
            const float gx = light[at + 1] - light[at - 1];
            const float gy = light[at + grid] - light[at - grid];
            const float strength = std::sqrt(gx * gx + gy * gy);
            if (strength <= 0) continue;
            float angle = std::atan2(gy, gx);
            if (angle < 0) angle += twoPi;
            const float direction = angle / twoPi * edgeDirections - 0.5f;
            const int d0 = static_cast<int>(std::floor(direction));
            const float dShare = direction - d0;
            const float cx = (x + 0.5f) / cell - 0.5f, cy = (y + 0.5f) / cell - 0.5f;
            const int x0 = static_cast<int>(std::floor(cx)), y0 = static_cast<int>(std::floor(cy));
            const float xShare = cx - x0, yShare = cy - y0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int cellX = x0 + dx, cellY = y0 + dy;
                    if (cellX < 0 || cellY < 0 || cellX >= edgeCells || cellY >= edgeCells) continue;
                    const float share = (dx ? xShare : 1 - xShare) * (dy ? yShare : 1 - yShare) * strength;
                    float* bins = out + (cellY * edgeCells + cellX) * edgeDirections;
                    bins[(d0 + edgeDirections) % edgeDirections] += share * (1 - dShare);
                    bins[(d0 + 1) % edgeDirections] += share * dShare;
                }
        }
    normalise(out, edgeLength, edgeFloor);
}

void addLayout(const Plane& light, float* out) {
    const Plane cells = resampled(light, grid, grid, layoutSize, layoutSize);
    float mean = 0;
    for (float v : cells) mean += v;
    mean /= layoutLength;
    for (int i = 0; i < layoutLength; ++i) out[i] = cells[static_cast<size_t>(i)] - mean;
    normalise(out, layoutLength, layoutFloor * std::sqrt(static_cast<float>(layoutLength)));
}

void addColour(const Plane& blue, const Plane& red, float* out) {
    const Plane b = resampled(blue, grid, grid, colourSize, colourSize);
    const Plane r = resampled(red, grid, grid, colourSize, colourSize);
    std::copy(b.begin(), b.end(), out);
    std::copy(r.begin(), r.end(), out + b.size());
}

/// Turns a row-major array with the given extents, in place, into its orthonormal DCT-II along `axis`. Being
/// orthonormal, it keeps every distance between two arrays.
void transformAlong(float* values, const std::vector<int>& extents, size_t axis) {
    const int n = extents[axis];
    size_t inner = 1, outer = 1;
    for (size_t a = axis + 1; a < extents.size(); ++a) inner *= static_cast<size_t>(extents[a]);
    for (size_t a = 0; a < axis; ++a) outer *= static_cast<size_t>(extents[a]);
    std::vector<float> basis(static_cast<size_t>(n) * n), line(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i)
            basis[static_cast<size_t>(k) * n + i] =
                static_cast<float>(std::sqrt((k == 0 ? 1.0 : 2.0) / n) *
                                   std::cos(std::numbers::pi * (2 * i + 1) * k / (2.0 * n)));
    for (size_t o = 0; o < outer; ++o)
        for (size_t in = 0; in < inner; ++in) {
            float* first = values + o * n * inner + in;
            for (int k = 0; k < n; ++k) {
                float sum = 0;
                for (int i = 0; i < n; ++i) sum += basis[static_cast<size_t>(k) * n + i] * first[i * inner];
                line[static_cast<size_t>(k)] = sum;
            }
            for (int k = 0; k < n; ++k) first[k * inner] = line[static_cast<size_t>(k)];
        }
}

/// One block's coefficients after `transformAlong` every axis, each with its frequency as a fraction of the
/// highest along each axis, summed: coarse variations first.
struct Coefficient {
    float value;
    float frequency;
};

void collect(const float* values, const std::vector<int>& extents, std::vector<Coefficient>& out) {
    size_t count = 1;
    for (int e : extents) count *= static_cast<size_t>(e);
    for (size_t index = 0; index < count; ++index) {
        size_t rest = index;
        float frequency = 0;
        for (size_t a = extents.size(); a-- > 0;) {
            frequency += static_cast<float>(rest % static_cast<size_t>(extents[a])) / extents[a];
            rest /= static_cast<size_t>(extents[a]);
        }
        out.push_back({values[index], frequency});
    }
}

} // namespace

int length() { return edgeLength + layoutLength + colourLength; }

std::optional<std::vector<float>> make(const Picture& picture) {
    const int width = picture.width(), height = picture.height();
    const std::vector<uint8_t> rgb = picture.rgb();
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height * 3) return std::nullopt;

    Plane light, blue, red;
    readSquare(rgb, width, height, light, blue, red);

    std::vector<float> vector(static_cast<size_t>(length()));
    float* edges = vector.data();
    float* layout = edges + edgeLength;
    float* colour = layout + layoutLength;
    addEdges(blurred(light, edgeBlur), edges);
    addLayout(blurred(light, layoutBlur), layout);
    addColour(blue, red, colour);

    for (int i = 0; i < edgeLength; ++i) edges[i] *= edgeWeight * scale;
    for (int i = 0; i < layoutLength; ++i) layout[i] *= layoutWeight * scale;
    for (int i = 0; i < colourLength; ++i) colour[i] *= colourWeight * scale;

    // The same values in another orthonormal basis (so every distance stays as it was): the cosine transforms
    // of the grids, coarse variations first. Different pictures differ most in their coarse variations, so a
    // distance summed from the front passes the look-alike threshold after a few elements.
    const std::vector<int> edgeExtents = {edgeCells, edgeCells, edgeDirections};
    const std::vector<int> layoutExtents = {layoutSize, layoutSize};
    const std::vector<int> colourExtents = {2, colourSize, colourSize};
    for (size_t axis = 0; axis < 3; ++axis) transformAlong(edges, edgeExtents, axis);
    for (size_t axis = 0; axis < 2; ++axis) transformAlong(layout, layoutExtents, axis);
    for (size_t axis = 1; axis < 3; ++axis) transformAlong(colour, colourExtents, axis);
    std::vector<Coefficient> coefficients;
    coefficients.reserve(vector.size());
    collect(edges, edgeExtents, coefficients);
    collect(layout, layoutExtents, coefficients);
    collect(colour, {colourSize, colourSize}, coefficients);
    collect(colour + colourSize * colourSize, {colourSize, colourSize}, coefficients);
    std::stable_sort(coefficients.begin(), coefficients.end(),
                     [](const Coefficient& a, const Coefficient& b) { return a.frequency < b.frequency; });
    for (size_t i = 0; i < vector.size(); ++i) vector[i] = coefficients[i].value;
    return vector;
}

} // namespace tidlow::FeaturePrint
