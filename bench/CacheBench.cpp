// tidlow-bench cache: how long the analysis cache takes to save and load its two files at a given size.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

#include <unistd.h>

#include "AtomicFile.h"
#include "BenchCommand.h"
#include "FileSnapshot.h"
#include "StoredPrints.h"
#include "StoredTraits.h"

namespace tidlow::bench {
namespace {

/// Keys shaped like a real cache key: a chat media path, the size and the modification time.
std::string cacheKey(std::mt19937_64& random, size_t index) {
    return "/home/someone/.local/share/Messages/Media/" + std::to_string(120363000000000000 + random() % 1000000) +
           "@g.us/" + std::to_string(index % 16) + "/IMG-2024" + std::to_string(1000 + index % 9000) + "-WA" +
           std::to_string(index) + ".jpg|" + std::to_string(20000 + random() % 4000000) + "|" +
           std::to_string(1600000000 + random() % 100000000);
}

/// A third of chat photos carry text (forwards, screenshots, greetings); the rest have none.
StoredTraits makeTraits(size_t count, std::mt19937_64& random) {
    static const std::string words[] = {"good", "morning", "have", "a", "blessed", "day", "forwarded", "many",
                                        "times", "share", "with", "everyone", "you", "know", "today", "news"};
    std::uniform_real_distribution<double> unit(0, 1);
    StoredTraits stored;
    std::map<std::string, ImageTraits> batch;
    for (size_t i = 0; i < count; ++i) {
        ImageTraits traits;
        traits.width = 200 + static_cast<int64_t>(random() % 4000);
        traits.height = 200 + static_cast<int64_t>(random() % 4000);
        traits.hasAlpha = random() % 10 == 0;
        if (random() % 3 == 0) {
            const size_t n = 3 + random() % 40;
            for (size_t w = 0; w < n; ++w) traits.text += (w ? " " : "") + words[random() % 16];
        }
        traits.textCoverage = traits.text.empty() ? 0 : unit(random) * 0.5;
        traits.sharpness = unit(random) * 0.05;
        traits.brightness = unit(random);
        batch.emplace(cacheKey(random, i), std::move(traits));
    }
    stored.add(batch);
    return stored;
}

StoredPrints::Map makePrints(size_t count, size_t length, std::mt19937_64& random) {
    // Feature-print elements are continuous values: nearly every element of every print differs, which is the
    // worst case for the property-list writer's sharing of equal numbers.
    std::normal_distribution<float> element(0, 0.05f);
    StoredPrints::Map prints;
    for (size_t i = 0; i < count; ++i) {
        PhotoPrint print;
        print.vector.resize(length);
        for (float& v : print.vector) v = element(random);
        print.aspect = 0.5 + (random() % 1000) / 1000.0;
        prints.emplace(cacheKey(random, i), std::move(print));
    }
    return prints;
}


double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

/// Wall-clock seconds of `work`; its processor seconds (user and system) are added to `cpu`. On a shared
/// machine the processor time shows the cost of the work itself.
template <typename F>
double timeOf(F&& work, double& cpu) {
    const double start = monotonicSeconds(), startCpu = cpuSeconds();
    work();
    cpu += cpuSeconds() - startCpu;
    return monotonicSeconds() - start;
}

int run(std::vector<std::string> args) {
    // --whole: read each file whole and then decode it, the general path, for comparison.
    const auto whole = std::find(args.begin(), args.end(), "--whole");
    const bool wholeFile = whole != args.end();
    if (wholeFile) args.erase(whole);
    if (args.empty()) {
        std::fprintf(stderr, "usage: tidlow-bench cache TRAITS [PRINTS] [PRINT_LENGTH] [--whole]\n");
        return 2;
    }
    const size_t traitCount = std::stoul(args[0]);
    const size_t printCount = args.size() > 1 ? std::stoul(args[1]) : traitCount / 2;
    const size_t printLength = args.size() > 2 ? std::stoul(args[2]) : 768;

    char pattern[] = "/tmp/tidlow-bench-cache-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::filesystem::path folder = pattern;
    std::mt19937_64 random(42);

    {
        const StoredTraits stored = makeTraits(traitCount, random);
        // As the cache does it: encoded straight into the file, decoded as it is read.
        double saveCpu = 0, loadCpu = 0;
        const auto path = folder / "analysis.json";
        const double save = timeOf([&] { writeFileAtomically(path, [&](const ByteSink& sink) { stored.encode(sink); }); }, saveCpu);
        std::optional<StoredTraits> decoded;
        double load = 0;
        if (wholeFile) {
            std::optional<FileSnapshot> file;
            load += timeOf([&] { file = FileSnapshot::read(path); }, loadCpu);
            load += timeOf([&] { decoded = StoredTraits::decode(file->bytes(), FileSnapshot::padding); }, loadCpu);
        } else {
            load = timeOf([&] { decoded = StoredTraits::read(path); }, loadCpu);  // as the cache loads it
        }
        if (!decoded || *decoded != stored) {
            std::fprintf(stderr, "traits did not survive the round trip\n");
            return 1;
        }
        std::printf("traits  %8zu keys  %7.1f MB  save %.3f s (cpu %.3f)  load%s %.3f s (cpu %.3f)\n", traitCount,
                    std::filesystem::file_size(path) / 1e6, save, saveCpu, wholeFile ? " whole" : "", load, loadCpu);
    }
    {
        const StoredPrints::Map prints = makePrints(printCount, printLength, random);
        double saveCpu = 0, loadCpu = 0;
        const auto path = folder / "prints.plist";
        const double save = timeOf([&] { writeFileAtomically(path, [&](const ByteSink& sink) { StoredPrints::encode(prints, sink); }); }, saveCpu);
        std::optional<StoredPrints::Map> decoded;
        double load = 0;
        if (wholeFile) {
            // The general path: the whole file read into memory, then decoded.
            std::optional<FileSnapshot> file;
            load += timeOf([&] { file = FileSnapshot::read(path); }, loadCpu);
            load += timeOf([&] { decoded = StoredPrints::decode(file->bytes()); }, loadCpu);
        } else {
            load = timeOf([&] { decoded = StoredPrints::read(path); }, loadCpu);  // as the cache loads it
        }
        if (!decoded || *decoded != prints) {
            std::fprintf(stderr, "prints did not survive the round trip\n");
            return 1;
        }
        std::printf("prints  %8zu keys  %7.1f MB  save %.3f s (cpu %.3f)  load%s %.3f s (cpu %.3f)  %zu floats each\n",
                    printCount, std::filesystem::file_size(path) / 1e6, save, saveCpu, wholeFile ? " whole" : "", load,
                    loadCpu, printLength);
    }
    std::printf("peak memory %.0f MB\n", peakResidentBytes() / 1e6);
    if (!std::getenv("TIDLOW_BENCH_KEEP")) std::filesystem::remove_all(folder); else std::printf("kept %s\n", folder.c_str());
    return 0;
}

const BenchCommand command("cache", "cache TRAITS [PRINTS] [PRINT_LENGTH] [--whole]: save and load the analysis cache files", run);

} // namespace
} // namespace tidlow::bench
