// tidlow-bench traits DIR [--threads N]: measures the image traits of every photo under a folder, as the
// clutter analysis does with an empty cache, and prints the throughput.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "BenchCommand.h"
#include "ClutterAnalyzer.h"
#include "MediaItem.h"
#include "MediaScanner.h"
#include "Parallel.h"

namespace tidlow::bench {
namespace {

/// Processor time of this process so far (user and system, all threads), in seconds.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int run(const std::vector<std::string>& args) {
    std::filesystem::path folder;
    int threads = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--threads" && i + 1 < args.size()) threads = std::stoi(args[++i]);
        else if (folder.empty()) folder = args[i];
        else folder.clear();
    }
    if (folder.empty() || threads < 0) {
        std::fprintf(stderr, "usage: tidlow-bench traits DIR [--threads N]\n");
        return 2;
    }
    std::vector<MediaItem> items;
    try {
        items = MediaScanner().scan(folder);
    } catch (const ScanError& error) {
        std::fprintf(stderr, "traits: %s\n", error.what());
        return 1;
    }
    int64_t photos = 0;
    for (const MediaItem& item : items) photos += item.kind == MediaKind::image ? 1 : 0;
    Parallel::setWorkerCount(threads);

    const double start = monotonicSeconds();
    const double cpuStart = cpuSeconds();
    const auto measured = ClutterAnalyzer::traits(items, {}, nullptr, nullptr);
    const double seconds = monotonicSeconds() - start;
    const double cpu = cpuSeconds() - cpuStart;

    std::map<std::string, int> kinds;
    for (const MediaItem& item : items) {
        const auto found = measured.find(item.cacheKey());
        if (found == measured.end()) continue;
        std::string extension = item.url.extension().string();
        if (!extension.empty()) extension.erase(0, 1);
        const auto kind = ClutterAnalyzer::classify(found->second, extension);
        ++kinds[kind.empty() ? std::string("none") : std::string(rawValue(*kind.begin()))];
    }

    std::printf("threads %d\n", Parallel::workerCount());
    std::printf("photos %lld\n", static_cast<long long>(photos));
    std::printf("measured %zu\n", measured.size());
    std::printf("seconds %.2f\n", seconds);
    std::printf("photos/s %.1f\n", seconds > 0 ? static_cast<double>(photos) / seconds : 0.0);
    // Processor time does not depend on what else the machine runs: the fair figure on a shared machine.
    std::printf("cpu seconds %.2f (%.3f per photo)\n", cpu, photos > 0 ? cpu / static_cast<double>(photos) : 0.0);
    std::printf("peak memory %.0f MB\n", static_cast<double>(peakResidentBytes()) / 1e6);
    std::printf("kinds");
    for (const auto& [kind, count] : kinds) std::printf(" %s %d", kind.c_str(), count);
    std::printf("\n");
    return 0;
}

const BenchCommand command("traits", "traits DIR [--threads N]   image traits of every photo under DIR", run);

} // namespace
} // namespace tidlow::bench
