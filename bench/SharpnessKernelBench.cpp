// tidlow-bench sharpness-kernels DIR [--csv FILE] [--threads N]: for the labelled set of clutter-eval, the
// sharpness of every picture of the "plain" and "blurry" folders measured with each pair of downscaling kernels
// (full picture to the 1024-pixel thumbnail, thumbnail to the grey bitmap of at most 512 pixels), how many fall on
// the wrong side of the blur threshold with each pair, how well each pair separates the two folders whatever the
// threshold, and what the grey bitmap costs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <vips/vips8>

#include "BenchCommand.h"
#include "ClutterAnalyzer.h"
#include "Parallel.h"
#include "platform/ImageIO.h"

namespace tidlow::bench {
namespace {

using vips::VImage;

/// A grey plane of floats, 0..255.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<float> pixels;
};

/// One output pixel's taps on one axis.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

/// The source coordinate of the centre of destination pixel `i` when `n` pixels become `m`.
double centreOf(int i, int n, int m) { return (i + 0.5) * n / m - 0.5; }

/// Normalised taps of a kernel `k` with support `radius`, stretched by `stretch` (1: plain interpolation; the
/// scale factor: a prefiltered, antialiased resample).
std::vector<Taps> kernelTaps(int n, int m, double radius, double stretch, const std::function<double(double)>& k) {
    std::vector<Taps> taps(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
        const double x = centreOf(i, n, m);
        const int lo = static_cast<int>(std::floor(x - radius * stretch)) + 1;
        const int hi = static_cast<int>(std::ceil(x + radius * stretch)) - 1;
        std::vector<float> w;
        double sum = 0;
        for (int j = lo; j <= hi; ++j) {
            const double v = k((j - x) / stretch);
            w.push_back(static_cast<float>(v));
            sum += v;
        }
        for (float& v : w) v = static_cast<float>(v / sum);
        taps[static_cast<size_t>(i)] = {lo, std::move(w)};
    }
    return taps;
}

double tent(double x) { return std::max(0.0, 1.0 - std::abs(x)); }
double catmullRom(double x) {
    x = std::abs(x);
    if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
    if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
    return 0;
}
double sinc(double x) { return x == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }
double lanczos3(double x) { return std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0; }

/// Area averaging: each destination pixel is the mean of the source area it covers.
std::vector<Taps> boxTaps(int n, int m) {
    std::vector<Taps> taps(static_cast<size_t>(m));
    const double s = static_cast<double>(n) / m;
    for (int i = 0; i < m; ++i) {
        const double a = i * s, b = (i + 1) * s;
        const int lo = static_cast<int>(std::floor(a));
        const int hi = std::min(n - 1, static_cast<int>(std::ceil(b)) - 1);
        std::vector<float> w;
        for (int j = lo; j <= hi; ++j) w.push_back(static_cast<float>((std::min(b, j + 1.0) - std::max(a, double(j))) / s));
        taps[static_cast<size_t>(i)] = {lo, std::move(w)};
    }
    return taps;
}

std::vector<Taps> nearestTaps(int n, int m) {
    std::vector<Taps> taps(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i)
        taps[static_cast<size_t>(i)] = {std::min(n - 1, static_cast<int>((i + 0.5) * n / m)), {1.0f}};
    return taps;
}

/// Applies taps along x, then along y (edges clamped), rounding the result to whole grey levels as an 8-bit
/// bitmap holds them.
Plane separable(const Plane& in, const std::vector<Taps>& tx, const std::vector<Taps>& ty) {
    const int m = static_cast<int>(tx.size()), mh = static_cast<int>(ty.size());
    std::vector<float> mid(static_cast<size_t>(m) * in.height);
    for (int y = 0; y < in.height; ++y) {
        const float* row = in.pixels.data() + static_cast<size_t>(y) * in.width;
        for (int i = 0; i < m; ++i) {
            const Taps& t = tx[static_cast<size_t>(i)];
            float v = 0;
            for (size_t k = 0; k < t.weights.size(); ++k)
                v += t.weights[k] * row[std::clamp(t.first + static_cast<int>(k), 0, in.width - 1)];
            mid[static_cast<size_t>(y) * m + i] = v;
        }
    }
    Plane out{m, mh, std::vector<float>(static_cast<size_t>(m) * mh)};
    for (int j = 0; j < mh; ++j) {
        const Taps& t = ty[static_cast<size_t>(j)];
        for (int i = 0; i < m; ++i) {
            float v = 0;
            for (size_t k = 0; k < t.weights.size(); ++k)
                v += t.weights[k] * mid[static_cast<size_t>(std::clamp(t.first + static_cast<int>(k), 0, in.height - 1)) * m + i];
            out.pixels[static_cast<size_t>(j) * m + i] = std::clamp(std::round(v), 0.0f, 255.0f);
        }
    }
    return out;
}

using Resampler = std::function<Plane(const Plane&, int, int)>;

Resampler withTaps(std::function<std::vector<Taps>(int, int)> make) {
    return [make](const Plane& in, int w, int h) {
        if (w == in.width && h == in.height) return in;
        return separable(in, make(in.width, w), make(in.height, h));
    };
}

Resampler interpolating(double radius, double (*k)(double)) {
    return withTaps([=](int n, int m) { return kernelTaps(n, m, radius, 1.0, k); });
}

Resampler prefiltered(double radius, double (*k)(double)) {
    return withTaps([=](int n, int m) { return kernelTaps(n, m, radius, std::max(1.0, double(n) / m), k); });
}

/// Halving by 2x2 averages while the next level is still at least the target size, then bilinear
/// interpolation from the level reached: a mipmap chain sampled at its nearest finer level.
Plane mipmapped(const Plane& in, int w, int h) {
    Plane level = in;
    while (level.width / 2 >= w && level.height / 2 >= h && level.width >= 2 && level.height >= 2)
        level = separable(level, boxTaps(level.width, level.width / 2), boxTaps(level.height, level.height / 2));
    return interpolating(1, tent)(level, w, h);
}

struct Kernel {
    const char* name;
    Resampler resample;
};

const std::vector<Kernel>& kernels() {
    static const std::vector<Kernel> all = {
        {"nearest", withTaps(nearestTaps)},
        {"bilinear", interpolating(1, tent)},
        {"bicubic", interpolating(2, catmullRom)},
        {"box", withTaps(boxTaps)},
        {"mipmap", mipmapped},
        {"linear", prefiltered(1, tent)},
        {"cubic", prefiltered(2, catmullRom)},
        {"lanczos3", prefiltered(3, lanczos3)},
    };
    return all;
}

/// The variance of the four-neighbour Laplacian of a grey plane, grey levels scaled to 0..1, as the image
/// measurement computes it.
double laplacianVariance(const Plane& p) {
    const int w = p.width, h = p.height;
    double sum = 0, squares = 0;
    int64_t n = 0;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const float* q = p.pixels.data() + static_cast<size_t>(y) * w + x;
            const double l = (q[-1] + q[1] + q[-w] + q[w] - 4 * q[0]) / 255.0;
            sum += l;
            squares += l * l;
            ++n;
        }
    if (n == 0) return 0;
    const double mean = sum / static_cast<double>(n);
    return squares / static_cast<double>(n) - mean * mean;
}

Plane planeOf(const VImage& grey) {
    VImage g = grey.cast(VIPS_FORMAT_FLOAT);
    size_t size = 0;
    void* memory = g.write_to_memory(&size);
    Plane p{g.width(), g.height(), {}};
    p.pixels.assign(static_cast<float*>(memory), static_cast<float*>(memory) + size / sizeof(float));
    g_free(memory);
    return p;
}

/// The picture's grey levels (alpha onto black, upright) at full size.
Plane fullGrey(const std::filesystem::path& file) {
    VImage image = VImage::new_from_file(file.c_str()).autorot();
    if (image.has_alpha()) image = image.flatten();
    image = image.colourspace(VIPS_INTERPRETATION_sRGB).cast(VIPS_FORMAT_UCHAR);
    return planeOf(image.colourspace(VIPS_INTERPRETATION_B_W).extract_band(0));
}

/// The grey bitmap's size for a picture of w x h, as the image measurement makes it.
std::pair<int, int> greySize(int w, int h) {
    const double scale = std::min(1.0, 512.0 / std::max({w, h, 1}));
    return {std::max(3, static_cast<int>(w * scale)), std::max(3, static_cast<int>(h * scale))};
}

/// The thumbnail stage's options: libvips' thumbnail as the image layer makes it, then our own kernels.
constexpr const char* thumbnailStage = "thumbnail";
constexpr size_t stageOneCount = 1 + 8;

struct Measured {
    double asBuilt = -1;                   ///< the app's own path: ImageIO thumbnail, Picture::greyBitmap
    std::vector<double> values;            ///< [stage one][stage two]
    std::vector<double> secondStageSeconds;  ///< per stage-two kernel, from the thumbnail
    double asBuiltSeconds = 0;             ///< Picture::greyBitmap from the thumbnail
    double vipsLinearSeconds = 0;          ///< the same bitmap by libvips' resize with its linear kernel
};

/// The grey bitmap as libvips' resize makes it with its linear kernel (a tent stretched by the reduction), the
/// picture's RGB resized first, then turned grey.
std::vector<uint8_t> vipsLinearGrey(const Picture& picture, int width, int height) {
    const std::vector<uint8_t> rgb = picture.rgb();
    VImage image = VImage::new_from_memory(const_cast<uint8_t*>(rgb.data()), rgb.size(), picture.width(),
                                           picture.height(), 3, VIPS_FORMAT_UCHAR)
                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    VImage scaled = image.resize(static_cast<double>(width) / image.width(),
                                 VImage::option()
                                     ->set("vscale", static_cast<double>(height) / image.height())
                                     ->set("kernel", VIPS_KERNEL_LINEAR));
    scaled = scaled.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
    VImage grey = scaled.colourspace(VIPS_INTERPRETATION_B_W).cast(VIPS_FORMAT_UCHAR).extract_band(0);
    size_t size = 0;
    void* memory = grey.write_to_memory(&size);
    std::vector<uint8_t> pixels(static_cast<uint8_t*>(memory), static_cast<uint8_t*>(memory) + size);
    g_free(memory);
    return pixels;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Measured measure(const std::filesystem::path& file) {
    const size_t k2 = kernels().size();
    Measured result;
    result.values.assign(stageOneCount * k2, -1);
    result.secondStageSeconds.assign(k2, 0);
    try {
        const auto thumb = ImageIO::thumbnail(file, 1024);
        if (!thumb) return result;
        const auto [gw, gh] = greySize(thumb->width(), thumb->height());
        auto start = std::chrono::steady_clock::now();
        const auto grey = thumb->greyBitmap(gw, gh);
        result.asBuiltSeconds = secondsSince(start);
        start = std::chrono::steady_clock::now();
        vipsLinearGrey(*thumb, gw, gh);
        result.vipsLinearSeconds = secondsSince(start);
        if (grey) {
            Plane p{gw, gh, std::vector<float>(grey->begin(), grey->end())};
            result.asBuilt = laplacianVariance(p);
        }
        std::vector<Plane> firsts;
        {
            const auto same = thumb->greyBitmap(thumb->width(), thumb->height());
            if (!same) return result;
            firsts.push_back({thumb->width(), thumb->height(), std::vector<float>(same->begin(), same->end())});
        }
        const Plane full = fullGrey(file);
        for (const Kernel& k : kernels()) firsts.push_back(k.resample(full, thumb->width(), thumb->height()));
        for (size_t a = 0; a < firsts.size(); ++a)
            for (size_t b = 0; b < k2; ++b) {
                const auto start = std::chrono::steady_clock::now();
                const Plane second = kernels()[b].resample(firsts[a], gw, gh);
                if (a == 0)
                    result.secondStageSeconds[b] =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                result.values[a * k2 + b] = laplacianVariance(second);
            }
    } catch (const vips::VError&) {
    }
    return result;
}

std::string stageOneName(size_t a) { return a == 0 ? thumbnailStage : kernels()[a - 1].name; }

/// The fraction of (sharp, blurry) pairs in which the sharp photo measures sharper: 1 separates perfectly.
double separation(const std::vector<double>& sharp, const std::vector<double>& blurry) {
    if (sharp.empty() || blurry.empty()) return 0;
    double wins = 0;
    for (double s : sharp)
        for (double b : blurry) wins += s > b ? 1 : s == b ? 0.5 : 0;
    return wins / (static_cast<double>(sharp.size()) * static_cast<double>(blurry.size()));
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int run(const std::vector<std::string>& args) {
    std::filesystem::path folder, csv;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--csv" && i + 1 < args.size()) csv = args[++i];
        else if (args[i] == "--threads" && i + 1 < args.size()) Parallel::setWorkerCount(std::stoi(args[++i]));
        else if (folder.empty()) folder = args[i];
        else folder.clear();
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: tidlow-bench sharpness-kernels DIR [--csv FILE] [--threads N]\n");
        return 2;
    }
    // One thread per picture and no operation cache, as the program has it.
    if (!ImageIO::setUpImageLibrary()) return 1;
    std::vector<std::filesystem::path> files;
    std::vector<bool> sharp;
    for (const char* label : {"plain", "blurry"}) {
        std::error_code error;
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder / label, error))
            found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        for (const auto& f : found) {
            files.push_back(f);
            sharp.push_back(std::string(label) == "plain");
        }
    }
    std::vector<Measured> measured(files.size());
    const double start = monotonicSeconds();
    Parallel::forEach(static_cast<int64_t>(files.size()),
                      [&](int64_t i) { measured[static_cast<size_t>(i)] = measure(files[static_cast<size_t>(i)]); });
    std::fprintf(stderr, "measured %zu pictures in %.1f s\n", files.size(), monotonicSeconds() - start);

    const size_t k2 = kernels().size();
    const double threshold = ClutterAnalyzer::blurThreshold;
    auto report = [&](const std::string& name, const std::function<double(const Measured&)>& value) {
        std::vector<double> s, b;
        std::map<std::string, int> byTag;
        for (size_t i = 0; i < files.size(); ++i) {
            const double v = value(measured[i]);
            if (v < 0) continue;
            if (sharp[i]) {
                s.push_back(v);
                if (v < threshold) {
                    std::string tag = files[i].stem().string();
                    tag = tag.substr(tag.find('-') + 1);
                    ++byTag[tag];
                }
            } else {
                b.push_back(v);
            }
        }
        const auto below = std::count_if(s.begin(), s.end(), [&](double v) { return v < threshold; });
        const auto above = std::count_if(b.begin(), b.end(), [&](double v) { return v >= threshold; });
        std::string tags;
        for (const auto& [tag, count] : byTag) tags += " " + tag + " " + std::to_string(count);
        std::printf("%-22s %3ld of %-3zu %.5f   %3ld of %-3zu %.5f   %.4f  %s\n", name.c_str(), long(below), s.size(),
                    median(s), long(above), b.size(), median(b), separation(s, b), tags.c_str());
    };
    std::printf("%-22s %-19s %-19s %-7s %s\n", "thumbnail > grey", "sharp below, med.", "blurry above, med.",
                "separ.", "sharp below by kind");
    report("as built", [](const Measured& m) { return m.asBuilt; });
    for (size_t a = 0; a < stageOneCount; ++a)
        for (size_t b = 0; b < k2; ++b)
            report(stageOneName(a) + " > " + kernels()[b].name,
                   [=](const Measured& m) { return m.values[a * k2 + b]; });

    double asBuilt = 0, vipsLinear = 0;
    for (const Measured& m : measured) {
        asBuilt += m.asBuiltSeconds;
        vipsLinear += m.vipsLinearSeconds;
    }
    const double count = static_cast<double>(std::max<size_t>(1, measured.size()));
    std::printf("grey bitmap as built (area averaging), milliseconds a picture: %.2f; by libvips' linear resize: %.2f\n",
                1000 * asBuilt / count, 1000 * vipsLinear / count);
    std::printf("grey bitmap from the thumbnail by the kernels above (plain loops), milliseconds a picture:");
    for (size_t b = 0; b < k2; ++b) {
        double total = 0;
        for (const Measured& m : measured) total += m.secondStageSeconds[b];
        std::printf(" %s %.2f", kernels()[b].name, 1000 * total / static_cast<double>(std::max<size_t>(1, measured.size())));
    }
    std::printf("\n");

    if (!csv.empty()) {
        std::ofstream out(csv);
        out << "file,label,as built";
        for (size_t a = 0; a < stageOneCount; ++a)
            for (size_t b = 0; b < k2; ++b) out << ',' << stageOneName(a) << " > " << kernels()[b].name;
        out << '\n';
        for (size_t i = 0; i < files.size(); ++i) {
            out << files[i].filename().string() << ',' << (sharp[i] ? "plain" : "blurry") << ',' << measured[i].asBuilt;
            for (double v : measured[i].values) out << ',' << v;
            out << '\n';
        }
    }
    return 0;
}

const BenchCommand command("sharpness-kernels",
                           "sharpness-kernels DIR [--csv FILE] [--threads N]   sharpness of a labelled set by downscaling kernels", run);

} // namespace
} // namespace tidlow::bench
