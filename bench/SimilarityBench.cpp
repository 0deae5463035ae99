// tidlow-bench prints / similar / similar-eval / similar-groups: feature prints of real photos, look-alike
// groups of a folder, recall and false pairs on a labelled set, and grouping speed on synthetic prints.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "BenchCommand.h"
#include "MediaItem.h"
#include "Parallel.h"
#include "SimilarityFinder.h"
#include "platform/FeaturePrint.h"

namespace tidlow::bench {
namespace {

namespace fs = std::filesystem;

/// Processor time this process has used, all threads, in seconds: steadier than the clock on a busy machine.
double cpuSeconds() {
    // Zeroed first, so a failing getrusage yields 0 rather than garbage; RUSAGE_SELF sums user and
    // system time over every thread of the process, which is what lets runGroups compare it with
    // the wall clock.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds are added separately; the microsecond sum may exceed a million,
    // which the division by 1e6 absorbs.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// The image files under `root` (by their extension), as a scan would list them, in path order.
std::vector<MediaItem> imagesUnder(const fs::path& root) {
    // Walks the tree recursively: folders it may not open are skipped instead of throwing, and
    // links to folders are followed into.
    std::vector<MediaItem> items;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied | fs::directory_options::follow_directory_symlink);
         it != fs::recursive_directory_iterator(); ++it) {
        // Hidden files, those whose name starts with a dot, are left out along with folders and
        // other non-regular entries.
        if (!it->is_regular_file() || it->path().filename().string().front() == '.') continue;
        std::string extension = it->path().extension().string();
        // extension() keeps the leading dot ("IMG_1.JPG" gives ".JPG"), so it is stripped before
        // the kind lookup receives "JPG".
        if (!extension.empty()) extension.erase(0, 1);
        if (mediaKindFromPathExtension(extension) != MediaKind::image) continue;
        // These calls take no error_code, so a file that vanishes or cannot be read mid-walk
        // throws out of the bench.
        const auto modified = fs::last_write_time(it->path());
        // The file clock is converted to the system clock so the count is seconds since the Unix
        // epoch, the form Date::fromUnix takes.
        const double seconds =
            std::chrono::duration<double>(std::chrono::file_clock::to_sys(modified).time_since_epoch()).count();
        items.push_back({it->path(), static_cast<int64_t>(it->file_size()), MediaKind::image, Date::fromUnix(seconds)});
    }
    // Directory order is unspecified; sorting by url makes item order, and so every index used
    // later, the same from run to run.
    std::sort(items.begin(), items.end(), [](const MediaItem& a, const MediaItem& b) { return a.url < b.url; });
    return items;
}

/// Reads every file once, so that the timed runs all find them in the page cache.
void warmUp(const std::vector<MediaItem>& items) {
    // A single 1 MiB buffer reused for all files; the bytes read are thrown away.
    std::vector<char> buffer(1 << 20);
    for (const MediaItem& item : items) {
        std::ifstream in(item.url.path(), std::ios::binary);
        // A short last chunk makes read() fail but leaves gcount() above zero, so the loop runs
        // once more; the following read returns nothing and ends it.
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        }
    }
}

// The worker count is set before timing, so every Parallel call inside SimilarityFinder::prints
// runs on that many workers; prints are handed back only when out is given.
double timedPrints(const std::vector<MediaItem>& items, int threads, std::map<std::string, PhotoPrint>* out = nullptr) {
    Parallel::setWorkerCount(threads);
    const double start = monotonicSeconds();
    auto prints = SimilarityFinder::prints(items, {});
    const double seconds = monotonicSeconds() - start;
    if (out) *out = std::move(prints);
    return seconds;
}

int runPrints(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: tidlow-bench prints DIR [--threads N]\n");
        return 2;
    }
    // hardware_concurrency() may report 0 when unknown, hence the floor of one thread.
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Options follow DIR and need a value after them, so i stops one short of the end; a later
    // --threads overrides an earlier one, and values below 1 become 1.
    for (size_t i = 1; i + 1 < args.size(); ++i)
        if (args[i] == "--threads") threads = std::max(1, std::stoi(args[i + 1]));
    const auto items = imagesUnder(args[0]);
    // Warming first means both timed runs find the files in the page cache, so the speed-up
    // compares decoding work rather than disk reads.
    warmUp(items);
    std::map<std::string, PhotoPrint> prints;
    const double many = timedPrints(items, threads, &prints);
    // With one thread requested the first run already is the baseline and is not repeated.
    const double one = threads == 1 ? many : timedPrints(items, 1);
    Parallel::setWorkerCount(0);
    std::printf("photos %zu\n", items.size());
    std::printf("printed %zu\n", prints.size());
    std::printf("threads %d\n", threads);
    std::printf("seconds %.3f\n", many);
    std::printf("photos per second %.1f\n", static_cast<double>(items.size()) / many);
    std::printf("one thread: seconds %.3f, photos per second %.1f\n", one, static_cast<double>(items.size()) / one);
    // For example 12 s on one thread and 3 s on many prints 4.00.
    std::printf("speed-up over one thread %.2f\n", one / many);
    return 0;
}

int runSimilar(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: tidlow-bench similar DIR\n");
        return 2;
    }
    const auto items = imagesUnder(args[0]);
    const double start = monotonicSeconds();
    const auto groups = SimilarityFinder::fileGroups(items, std::nullopt, SimilarityFinder::defaultThreshold);
    const double seconds = monotonicSeconds() - start;
    for (const auto& group : groups) {
        std::string line;
        // One line per group, its files separated by tabs.
        for (const MediaItem& item : group) line += (line.empty() ? "" : "\t") + item.url.string();
        std::printf("%s\n", line.c_str());
    }
    std::printf("groups %zu\n", groups.size());
    std::printf("seconds %.3f\n", seconds);
    return 0;
}

/// The value below which `fraction` of the sorted values lie.
float quantile(const std::vector<float>& sorted, double fraction) {
    // An empty list gives NaN, which printf shows as nan rather than failing.
    if (sorted.empty()) return NAN;
    // The index is truncated, not interpolated: with 201 values a fraction of 0.99 picks index
    // 198; 0 picks the smallest, 1 the largest.
    const auto index = static_cast<size_t>(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(sorted.size() - 1));
    return sorted[index];
}

int runEval(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: tidlow-bench similar-eval DIR [--threshold T] [--show N]\n");
        return 2;
    }
    float threshold = SimilarityFinder::defaultThreshold;
    size_t show = 10;
    for (size_t i = 1; i + 1 < args.size(); ++i) {
        // stof and stoul throw on text that is not a number.
        if (args[i] == "--threshold") threshold = std::stof(args[i + 1]);
        if (args[i] == "--show") show = std::stoul(args[i + 1]);
    }
    const fs::path root = args[0];
    const auto items = imagesUnder(root);
    // The label of a photo: its sub-folder, or the photo itself when it lies at the top (a distinct photo).
    std::vector<std::string> labels;
    for (const MediaItem& item : items) {
        // For root/cat/a.jpg the first component is "cat"; for root/x.jpg it is "x.jpg", a label
        // no other photo shares.
        const fs::path relative = item.url.lexically_relative(root);
        labels.push_back(relative.begin()->string());
    }
    const double start = monotonicSeconds();
    const auto prints = SimilarityFinder::prints(items, {});
    const double printSeconds = monotonicSeconds() - start;

    // Indexes of items that received a print; photos that failed to print take part in no pair.
    std::vector<size_t> printed;
    for (size_t i = 0; i < items.size(); ++i)
        if (prints.count(items[i].cacheKey())) printed.push_back(i);

    struct Pair {
        float distance;
        size_t a, b;
    };
    std::vector<Pair> positives, negatives;
    std::vector<float> originalDistances;
    size_t comparedNegatives = 0, falsePairs = 0, foundPositives = 0;
    std::map<std::string, std::pair<size_t, size_t>> byVariant;  // found, total of original <-> variant pairs
    // Every unordered pair of printed photos, so 1000 printed photos give 499,500 pairs.
    for (size_t x = 0; x < printed.size(); ++x)
        for (size_t y = x + 1; y < printed.size(); ++y) {
            const size_t a = printed[x], b = printed[y];
            const PhotoPrint& pa = prints.at(items[a].cacheKey());
            const PhotoPrint& pb = prints.at(items[b].cacheKey());
            const float d = SimilarityFinder::distance(pa, pb);
            // A pair counts as compared only when the aspect buckets of the two photos are at most
            // one apart; it joins only when also within the threshold.
            const bool compared =
                std::abs(SimilarityFinder::aspectBucket(pa.aspect) - SimilarityFinder::aspectBucket(pb.aspect)) <= 1;
            const bool joins = compared && d <= threshold;
            // Same label means a look-alike pair; different labels mean a distinct pair.
            if (labels[a] == labels[b]) {
                positives.push_back({d, a, b});
                foundPositives += joins;
                const std::string na = items[a].url.filename().string(), nb = items[b].url.filename().string();
                // rfind with position 0 is a prefix test; the tally is keyed by the other file's
                // name, so each variant gets its own recall against the original.
                if (na.rfind("original.", 0) == 0 || nb.rfind("original.", 0) == 0) {
                    auto& [found, total] = byVariant[na.rfind("original.", 0) == 0 ? nb : na];
                    found += joins;
                    ++total;
                    originalDistances.push_back(d);
                }
            } else {
                negatives.push_back({d, a, b});
                comparedNegatives += compared;
                falsePairs += joins;
            }
        }

    // What the user sees: the groups, and which labelled pairs ended up in one.
    std::vector<std::pair<size_t, PhotoPrint>> pairs;
    // The first element of each pair is the item index, so the groups come back as item indexes,
    // which groupOf relies on.
    for (size_t i : printed) pairs.emplace_back(i, prints.at(items[i].cacheKey()));
    const double groupStart = monotonicSeconds();
    const auto groups = SimilarityFinder::groups(pairs, threshold);
    const double groupSeconds = monotonicSeconds() - groupStart;
    // SIZE_MAX marks a photo in no group, so two ungrouped photos never count as sharing a group.
    std::vector<size_t> groupOf(items.size(), SIZE_MAX);
    for (size_t g = 0; g < groups.size(); ++g)
        for (size_t i : groups[g]) groupOf[i] = g;
    size_t groupedPositives = 0, groupedNegatives = 0;
    for (const Pair& p : positives) groupedPositives += groupOf[p.a] != SIZE_MAX && groupOf[p.a] == groupOf[p.b];
    for (const Pair& p : negatives) groupedNegatives += groupOf[p.a] != SIZE_MAX && groupOf[p.a] == groupOf[p.b];

    std::set<std::string> labelSet(labels.begin(), labels.end());
    std::printf("photos %zu (printed %zu) in %zu subjects, threshold %.3f\n", items.size(), printed.size(),
                labelSet.size(), threshold);
    std::printf("print seconds %.2f, group seconds %.4f, vector length %d\n", printSeconds, groupSeconds,
                FeaturePrint::length());
    // An empty whole gives 0 instead of dividing by zero.
    const auto ratio = [](size_t part, size_t whole) { return whole ? static_cast<double>(part) / whole : 0.0; };
    std::printf("look-alike pairs %zu: recall %.4f (within the threshold), %.4f (in one group)\n", positives.size(),
                ratio(foundPositives, positives.size()), ratio(groupedPositives, positives.size()));
    for (const auto& [variant, counts] : byVariant)
        std::printf("  original - %-14s recall %.4f of %zu\n", variant.c_str(), ratio(counts.first, counts.second),
                    counts.second);
    std::printf("distinct pairs %zu, compared %zu: false pairs %zu = %.5f %% of compared (%.5f %% of all); "
                "in one group %zu = %.5f %% of all\n",
                negatives.size(), comparedNegatives, falsePairs, 100 * ratio(falsePairs, comparedNegatives),
                100 * ratio(falsePairs, negatives.size()), groupedNegatives,
                100 * ratio(groupedNegatives, negatives.size()));

    // How soon a distance summed from the front passes the threshold, for distinct photos.
    for (size_t front : {8, 16, 32, 64}) {
        size_t passed = 0;
        for (const Pair& p : negatives) {
            const auto& va = prints.at(items[p.a].cacheKey()).vector;
            const auto& vb = prints.at(items[p.b].cacheKey()).vector;
            float sum = 0;
            // Squared differences are summed over the first front elements and compared with the
            // squared threshold, avoiding a square root; the sum only grows with more elements, so
            // a pair past it here stays past it.
            for (size_t k = 0; k < std::min(front, va.size()); ++k) sum += (va[k] - vb[k]) * (va[k] - vb[k]);
            passed += sum > threshold * threshold;
        }
        std::printf("distinct pairs past the threshold within the first %zu elements: %.4f\n", front,
                    ratio(passed, negatives.size()));
    }
    std::vector<float> pd, nd;
    for (const Pair& p : positives) pd.push_back(p.distance);
    for (const Pair& p : negatives) nd.push_back(p.distance);
    std::sort(pd.begin(), pd.end());
    std::sort(nd.begin(), nd.end());
    std::sort(originalDistances.begin(), originalDistances.end());
    std::printf("original - other distances: median %.3f, 99 %% %.3f, 99.5 %% %.3f, max %.3f\n",
                quantile(originalDistances, 0.5), quantile(originalDistances, 0.99),
                quantile(originalDistances, 0.995), quantile(originalDistances, 1));
    std::printf("look-alike distances: median %.3f, 95 %% %.3f, 99 %% %.3f, max %.3f\n", quantile(pd, 0.5),
                quantile(pd, 0.95), quantile(pd, 0.99), quantile(pd, 1));
    std::printf("distinct distances: min %.3f, 0.01 %% %.3f, 0.1 %% %.3f, 1 %% %.3f, median %.3f\n", quantile(nd, 0),
                quantile(nd, 0.0001), quantile(nd, 0.001), quantile(nd, 0.01), quantile(nd, 0.5));
    const auto name = [&](size_t i) { return items[i].url.lexically_relative(root).string(); };
    // Look-alikes sorted farthest first and distinct pairs closest first, so the show count lists
    // the worst cases of each kind.
    std::sort(positives.begin(), positives.end(), [](const Pair& a, const Pair& b) { return a.distance > b.distance; });
    std::sort(negatives.begin(), negatives.end(), [](const Pair& a, const Pair& b) { return a.distance < b.distance; });
    std::printf("farthest look-alikes:\n");
    for (size_t i = 0; i < std::min(show, positives.size()); ++i)
        std::printf("  %.3f %s %s\n", positives[i].distance, name(positives[i].a).c_str(), name(positives[i].b).c_str());
    std::printf("closest distinct photos:\n");
    for (size_t i = 0; i < std::min(show, negatives.size()); ++i)
        std::printf("  %.3f %s %s\n", negatives[i].distance, name(negatives[i].a).c_str(), name(negatives[i].b).c_str());
    return 0;
}

/// Phone pictures come in a few shapes: most photos are 3:4 or 4:3, then 9:16 and 16:9 (screenshots, videos'
/// frames), squares, and a tail of anything between.
double syntheticAspect(std::mt19937_64& random) {
    std::uniform_real_distribution<double> unit(0, 1);
    const double u = unit(random);
    // Cumulative cut-offs: 35 % are 3:4, 25 % 4:3, 15 % 9:16, 10 % 16:9, 5 % square, and the last
    // 10 % fall through below.
    if (u < 0.35) return 0.75;
    if (u < 0.60) return 4.0 / 3;
    if (u < 0.75) return 9.0 / 16;
    if (u < 0.85) return 16.0 / 9;
    if (u < 0.90) return 1.0;
    // Log-uniform between 0.4 and 2.5: u = 0.5 gives exp of the mean log, sqrt(0.4 × 2.5) = 1.
    return std::exp(std::log(0.4) + unit(random) * (std::log(2.5) - std::log(0.4)));
}

int runGroups(const std::vector<std::string>& args) {
    // N defaults to 100,000 when there are no arguments or the first one is an option.
    const size_t n = args.empty() || args[0].rfind("--", 0) == 0 ? 100'000 : std::stoul(args[0]);
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--threads") Parallel::setWorkerCount(std::max(1, std::stoi(args[i + 1])));
    const size_t length = static_cast<size_t>(FeaturePrint::length());
    // A fixed seed gives the same synthetic prints on every run, so timings compare like with
    // like.
    std::mt19937_64 random(42);
    std::normal_distribution<float> normal(0, 1);
    // Prints of different photos: elements of falling spread, since real prints put their coarse, telling elements
    // first, scaled per photo so that distances between photos spread as those of real prints do (bench/README.md
    // compares the two); one photo in ten has a look-alike a short way off.
    std::vector<float> spread(length);
    double total = 0;
    for (size_t k = 0; k < length; ++k) {
        // Spread falls from 1 at element 0 to 0.5 at element 30; dividing by the root of the
        // summed squares afterwards makes those squares sum to 1.
        spread[k] = static_cast<float>(30.0 / (30.0 + static_cast<double>(k)));
        total += spread[k] * spread[k];
    }
    for (float& s : spread) s /= static_cast<float>(std::sqrt(total));
    // Per-photo scale with median 0.48, so a print's expected squared length is about 0.48².
    std::lognormal_distribution<float> radius(std::log(0.48f), 0.3f);
    std::vector<std::pair<size_t, PhotoPrint>> pairs;
    pairs.reserve(n);
    while (pairs.size() < n) {
        PhotoPrint print;
        print.aspect = syntheticAspect(random);
        print.vector.resize(length);
        const float r = radius(random);
        for (size_t k = 0; k < length; ++k) print.vector[k] = r * spread[k] * normal(random);
        // The twin's added noise has squared length about 0.01 × Σspread² = 0.01, putting it
        // roughly 0.1 from its photo; the size check keeps the total at exactly n, and each index
        // equals its position.
        if (random() % 10 == 0 && pairs.size() + 1 < n) {
            PhotoPrint twin = print;
            for (size_t k = 0; k < length; ++k) twin.vector[k] += 0.1f * spread[k] * normal(random);
            pairs.emplace_back(pairs.size(), std::move(twin));
        }
        pairs.emplace_back(pairs.size(), std::move(print));
    }
    // Distances of a sample of pairs, and how soon they pass the threshold, to compare with real prints.
    std::vector<float> sample;
    size_t passed[4] = {};
    const size_t fronts[4] = {8, 16, 32, 64};
    const float t = SimilarityFinder::defaultThreshold;
    // Even indexes up to 40,000 are paired with a scattered partner, e.g. i = 2 with n = 100,000
    // gives 2 × 7919 + 13 = 15,851.
    for (size_t i = 0; i + 2 < std::min<size_t>(n, 40000); i += 2) {
        const auto& a = pairs[i].second.vector;
        const auto& b = pairs[(i * 7919 + 13) % n].second.vector;
        sample.push_back(SimilarityFinder::distance(pairs[i].second, pairs[(i * 7919 + 13) % n].second));
        float sum = 0;
        // f advances each time k + 1 reaches the next front, recording whether the partial sum has
        // passed t² after 8, 16, 32 and 64 elements.
        for (size_t k = 0, f = 0; k < 64 && f < 4; ++k) {
            sum += (a[k] - b[k]) * (a[k] - b[k]);
            if (k + 1 == fronts[f]) passed[f++] += sum > t * t;
        }
    }
    std::sort(sample.begin(), sample.end());

    // Wall and processor time are both taken: 2 s of wall time against 14 s of processor time
    // means about seven threads were busy.
    const double start = monotonicSeconds(), startCpu = cpuSeconds();
    const auto groups = SimilarityFinder::groups(pairs, t);
    const double seconds = monotonicSeconds() - start, cpu = cpuSeconds() - startCpu;
    std::printf("prints %zu of %zu floats, %d workers\n", n, length, Parallel::workerCount());
    std::printf("distances of random pairs: 1 %% %.3f, 10 %% %.3f, median %.3f\n", quantile(sample, 0.01),
                quantile(sample, 0.1), quantile(sample, 0.5));
    std::printf("past the threshold within the first 8, 16, 32, 64 elements: %.4f %.4f %.4f %.4f\n",
                static_cast<double>(passed[0]) / sample.size(), static_cast<double>(passed[1]) / sample.size(),
                static_cast<double>(passed[2]) / sample.size(), static_cast<double>(passed[3]) / sample.size());
    std::printf("groups %zu\n", groups.size());
    std::printf("seconds %.3f\n", seconds);
    std::printf("processor seconds %.3f (all threads)\n", cpu);
    return 0;
}

// Each object pairs a command name and its usage line with the function that runs it.
const BenchCommand printsCommand("prints", "prints DIR [--threads N]", runPrints);
const BenchCommand similarCommand("similar", "similar DIR", runSimilar);
const BenchCommand evalCommand("similar-eval", "similar-eval DIR [--threshold T] [--show N]", runEval);
const BenchCommand groupsCommand("similar-groups", "similar-groups [N] [--threads N]", runGroups);

} // namespace
} // namespace tidlow::bench
