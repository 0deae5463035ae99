// tidlow-bench sharpness-kernels DIR: for the labelled set of clutter-eval, the sharpness of every picture of
// the "plain" and "blurry" folders measured on grey bitmaps made with each downscaling kernel libvips offers,
// and how many fall on the wrong side of the blur threshold with each.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <vips/vips8>

#include "BenchCommand.h"
#include "ClutterAnalyzer.h"
#include "MediaScanner.h"
#include "Parallel.h"

namespace tidlow::bench {
namespace {

using vips::VImage;

struct Kernel {
    const char* name;
    VipsKernel kernel;
};
constexpr Kernel kernels[] = {{"nearest", VIPS_KERNEL_NEAREST},   {"linear", VIPS_KERNEL_LINEAR},
                              {"cubic", VIPS_KERNEL_CUBIC},       {"mitchell", VIPS_KERNEL_MITCHELL},
                              {"lanczos2", VIPS_KERNEL_LANCZOS2}, {"lanczos3", VIPS_KERNEL_LANCZOS3}};
constexpr size_t kernelCount = std::size(kernels);

/// The variance of the four-neighbour Laplacian of a grey bitmap, grey levels scaled to 0..1, as the image
/// measurement computes it.
double laplacianVariance(const std::vector<uint8_t>& grey, int w, int h) {
    double sum = 0, squares = 0;
    int64_t n = 0;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const uint8_t* p = grey.data() + static_cast<size_t>(y) * w + x;
            const double l = (p[-1] + p[1] + p[-w] + p[w] - 4 * p[0]) / 255.0;
            sum += l;
            squares += l * l;
            ++n;
        }
    if (n == 0) return 0;
    const double mean = sum / static_cast<double>(n);
    return squares / static_cast<double>(n) - mean * mean;
}

/// The sharpness of `file` with each kernel: the upright thumbnail of at most 1024 pixels, alpha flattened
/// onto black, resized to at most 512 pixels on the long side, grey.
std::vector<double> sharpnessByKernel(const std::filesystem::path& file) {
    std::vector<double> result(kernelCount, -1);
    try {
        VImage thumb = VImage::thumbnail(file.c_str(), 1024,
                                         VImage::option()->set("height", 1024)->set("size", VIPS_SIZE_DOWN));
        if (thumb.has_alpha()) thumb = thumb.flatten();
        thumb = thumb.colourspace(VIPS_INTERPRETATION_sRGB).copy_memory();
        const double scale = std::min(1.0, 512.0 / std::max(thumb.width(), thumb.height()));
        const int gw = std::max(3, static_cast<int>(thumb.width() * scale));
        const int gh = std::max(3, static_cast<int>(thumb.height() * scale));
        for (size_t k = 0; k < kernelCount; ++k) {
            VImage scaled = thumb.resize(static_cast<double>(gw) / thumb.width(),
                                         VImage::option()
                                             ->set("vscale", static_cast<double>(gh) / thumb.height())
                                             ->set("kernel", kernels[k].kernel));
            scaled = scaled.embed(0, 0, gw, gh, VImage::option()->set("extend", VIPS_EXTEND_COPY));
            VImage grey = scaled.colourspace(VIPS_INTERPRETATION_B_W).cast(VIPS_FORMAT_UCHAR).extract_band(0);
            size_t size = 0;
            void* memory = grey.write_to_memory(&size);
            std::vector<uint8_t> pixels(static_cast<uint8_t*>(memory), static_cast<uint8_t*>(memory) + size);
            g_free(memory);
            result[k] = laplacianVariance(pixels, gw, gh);
        }
    } catch (const vips::VError&) {
    }
    return result;
}

int run(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: tidlow-bench sharpness-kernels DIR\n");
        return 2;
    }
    if (VIPS_INIT("tidlow-bench")) return 1;
    const std::filesystem::path folder = args[0];
    std::vector<std::filesystem::path> files;
    std::vector<bool> sharp;
    for (const char* label : {"plain", "blurry"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder / label, error)) {
            files.push_back(entry.path());
            sharp.push_back(std::string(label) == "plain");
        }
    }
    std::vector<std::vector<double>> values(files.size());
    Parallel::forEach(static_cast<int64_t>(files.size()),
                      [&](int64_t i) { values[static_cast<size_t>(i)] = sharpnessByKernel(files[static_cast<size_t>(i)]); });

    std::printf("%-10s %-28s %-28s\n", "kernel", "sharp photos below threshold", "blurry photos above threshold");
    for (size_t k = 0; k < kernelCount; ++k) {
        int sharpBelow = 0, sharpTotal = 0, blurryAbove = 0, blurryTotal = 0;
        std::vector<double> sharpValues, blurryValues;
        for (size_t i = 0; i < files.size(); ++i) {
            const double v = values[i][k];
            if (v < 0) continue;
            if (sharp[i]) {
                ++sharpTotal;
                sharpBelow += v < ClutterAnalyzer::blurThreshold ? 1 : 0;
                sharpValues.push_back(v);
            } else {
                ++blurryTotal;
                blurryAbove += v >= ClutterAnalyzer::blurThreshold ? 1 : 0;
                blurryValues.push_back(v);
            }
        }
        std::sort(sharpValues.begin(), sharpValues.end());
        std::sort(blurryValues.begin(), blurryValues.end());
        std::printf("%-10s %3d of %-3d (median %.5f)    %3d of %-3d (median %.5f)\n", kernels[k].name, sharpBelow,
                    sharpTotal, sharpValues.empty() ? 0 : sharpValues[sharpValues.size() / 2], blurryAbove,
                    blurryTotal, blurryValues.empty() ? 0 : blurryValues[blurryValues.size() / 2]);
    }
    return 0;
}

const BenchCommand command("sharpness-kernels", "sharpness-kernels DIR   sharpness of a labelled set by resize kernel",
                           run);

} // namespace
} // namespace tidlow::bench
