// tidlow-bench clutter-eval DIR [--threads N] [--all]: measures and classifies a labelled set of pictures
// (made by bench/make-clutter-set: one sub-folder per kind, "plain" for photos that are no clutter) exactly as
// the clutter analysis does, and prints the recall of each kind, how many ordinary photos were given a kind,
// how many were called blurry by their sharpness, the throughput, and every miss.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BenchCommand.h"
#include "ClutterAnalyzer.h"
#include "MediaItem.h"
#include "MediaScanner.h"
#include "Parallel.h"

namespace tidlow::bench {
namespace {

/// The label of a photo of the set: the name of its folder.
std::string labelOf(const MediaItem& item) { return item.url.path().parent_path().filename().string(); }

/// A label that the fixed rules cannot reach (the generator names such pictures so): counted apart.
bool isOutOfReach(const MediaItem& item) {
    return item.url.filename().string().find("-small-text") != std::string::npos;
}

/// An ordinary photo whose frame is mostly smooth (the generator names it -shallow or -calm): a sharp subject
/// before a blurred background, or sky, fog and still water. The sharpness is the variance over the whole
/// frame, so the blur rule cannot tell such a photo from a blurred one; counted apart.
bool isMostlySmooth(const MediaItem& item) {
    const std::string stem = item.url.path().stem().string();
    return stem.ends_with("-shallow") || stem.ends_with("-calm");
}

std::string kindName(const std::set<ClutterKind>& kinds) {
    return kinds.empty() ? std::string("none") : std::string(rawValue(*kinds.begin()));
}

struct Tally {
    int total = 0;
    int right = 0;
    int apart = 0;       ///< out of reach of the rules
    int apartRight = 0;  ///< ... and classified as labelled all the same
};

/// The value below which `fraction` of the sorted values lie.
double quantile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

int run(const std::vector<std::string>& args) {
    std::filesystem::path folder;
    int threads = 0;
    bool all = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--threads" && i + 1 < args.size()) threads = std::stoi(args[++i]);
        else if (args[i] == "--all") all = true;
        else if (folder.empty()) folder = args[i];
        else folder.clear();
    }
    if (folder.empty() || threads < 0) {
        std::fprintf(stderr, "usage: tidlow-bench clutter-eval DIR [--threads N] [--all]\n");
        return 2;
    }
    std::vector<MediaItem> items;
    try {
        items = MediaScanner().scan(folder);
    } catch (const ScanError& error) {
        std::fprintf(stderr, "clutter-eval: %s\n", error.what());
        return 1;
    }
    std::erase_if(items, [](const MediaItem& item) { return item.kind != MediaKind::image; });
    std::sort(items.begin(), items.end(), [](const MediaItem& a, const MediaItem& b) { return a.id() < b.id(); });
    Parallel::setWorkerCount(threads);

    const double start = monotonicSeconds();
    const auto measured = ClutterAnalyzer::traits(items, {}, nullptr, nullptr);
    const double seconds = monotonicSeconds() - start;

    std::map<std::string, Tally> tallies;
    std::map<std::string, int> plainKinds;
    int plain = 0;
    int plainMisfiled = 0;
    int sharpCalledBlurry = 0;
    int smooth = 0, smoothMisfiled = 0, smoothCalledBlurry = 0;
    std::vector<double> plainSharpness;
    std::vector<double> blurrySharpness;
    std::vector<std::string> misses;
    for (const MediaItem& item : items) {
        const std::string label = labelOf(item);
        const auto found = measured.find(item.cacheKey());
        const ImageTraits traits = found != measured.end() ? found->second : ImageTraits{};
        std::string extension = item.url.extension().string();
        if (!extension.empty()) extension.erase(0, 1);
        const std::string got = found != measured.end() ? kindName(ClutterAnalyzer::classify(traits, extension))
                                                        : std::string("unreadable");
        const bool right = label == "plain" ? got == "none" : got == label;
        if (label == "plain") {
            ++plain;
            const bool calledBlurry = traits.sharpness < ClutterAnalyzer::blurThreshold;
            if (!right) {
                ++plainMisfiled;
                ++plainKinds[got];
            }
            if (calledBlurry) ++sharpCalledBlurry;
            if (isMostlySmooth(item)) {
                ++smooth;
                smoothMisfiled += right ? 0 : 1;
                smoothCalledBlurry += calledBlurry ? 1 : 0;
            }
            plainSharpness.push_back(traits.sharpness);
        } else {
            Tally& tally = tallies[label];
            if (isOutOfReach(item)) {
                ++tally.apart;
                tally.apartRight += right ? 1 : 0;
            } else {
                ++tally.total;
                tally.right += right ? 1 : 0;
            }
            if (label == "blurry") blurrySharpness.push_back(traits.sharpness);
        }
        if (!right || all) {
            char line[512];
            std::snprintf(line, sizeof line, "%s %s -> %s%s  sharpness %.5f brightness %.3f coverage %.3f text \"",
                          right ? "hit " : "miss", item.url.path().lexically_relative(folder).c_str(), got.c_str(),
                          isOutOfReach(item) ? " (out of reach)" : "", traits.sharpness, traits.brightness,
                          traits.textCoverage);
            misses.push_back(line + traits.text.substr(0, 160) + "\"");
        }
    }

    for (const std::string& line : misses) std::printf("%s\n", line.c_str());
    std::printf("threads %d\n", Parallel::workerCount());
    std::printf("photos %zu\n", items.size());
    for (const auto& [label, tally] : tallies) {
        std::printf("recall %-10s %.3f (%d of %d)", label.c_str(),
                    tally.total > 0 ? static_cast<double>(tally.right) / tally.total : 0.0, tally.right, tally.total);
        if (tally.apart > 0)
            std::printf("; out of reach of the rules: %d, of which %d classified all the same", tally.apart,
                        tally.apartRight);
        std::printf("\n");
    }
    std::printf("plain-misfiled %.3f (%d of %d:", plain > 0 ? static_cast<double>(plainMisfiled) / plain : 0.0,
                plainMisfiled, plain);
    for (const auto& [kind, count] : plainKinds) std::printf(" %s %d", kind.c_str(), count);
    std::printf(")\n");
    std::printf("sharp-called-blurry %.3f (%d of %d ordinary photos below the blur threshold)\n",
                plain > 0 ? static_cast<double>(sharpCalledBlurry) / plain : 0.0, sharpCalledBlurry, plain);
    const int rest = plain - smooth;
    std::printf("apart: %d shallow-focus or calm photos, out of reach of the whole-frame blur rule: %d misfiled, %d "
                "below the blur threshold\n",
                smooth, smoothMisfiled, smoothCalledBlurry);
    std::printf("plain-misfiled without them %.3f (%d of %d)\n",
                rest > 0 ? static_cast<double>(plainMisfiled - smoothMisfiled) / rest : 0.0,
                plainMisfiled - smoothMisfiled, rest);
    std::printf("sharp-called-blurry without them %.3f (%d of %d)\n",
                rest > 0 ? static_cast<double>(sharpCalledBlurry - smoothCalledBlurry) / rest : 0.0,
                sharpCalledBlurry - smoothCalledBlurry, rest);
    std::printf("sharpness ordinary photos: 1st %.5f 5th %.5f 50th percentile %.5f\n", quantile(plainSharpness, 0.01),
                quantile(plainSharpness, 0.05), quantile(plainSharpness, 0.5));
    std::printf("sharpness blurry photos: 50th %.5f 95th %.5f 100th percentile %.5f\n", quantile(blurrySharpness, 0.5),
                quantile(blurrySharpness, 0.95), quantile(blurrySharpness, 1.0));
    std::printf("seconds %.2f\n", seconds);
    std::printf("photos-per-second %.2f\n", seconds > 0 ? static_cast<double>(items.size()) / seconds : 0.0);
    return 0;
}

const BenchCommand command("clutter-eval", "clutter-eval DIR [--threads N] [--all]   recall of a labelled set", run);

} // namespace
} // namespace tidlow::bench
