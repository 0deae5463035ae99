#include "SimilarityFinder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>

#include "FileDigest.h"
#include "Log.h"
#include "Parallel.h"
#include "platform/FeaturePrint.h"
#include "platform/ImageIO.h"

namespace tidlow::SimilarityFinder {
namespace {

const Logger& logger() {
    static const Logger instance("similar");
    return instance;
}

constexpr int thumbnailSize = 512;

// Sum of squared differences, accumulated in `lanes` independent partial sums so that the compiler turns the loop
// into vector instructions (several registers, so that no add waits for the one before) without reordering any
// partial sum's additions; compiled for AVX2 too, chosen at run time. Stops early, returning a value above
// `bound`, once a checkpoint's partial sum exceeds it: partial sums only grow, so the full sum would exceed it
// too. With an infinite bound it is the exact sum that `distance` takes the root of, so stopping early never
// changes whether a pair is within the threshold.
constexpr size_t lanes = 32;
constexpr size_t checkpoint = 64;

// The sum of the partial sums, added as a tree that vector instructions can follow.
inline float laneTotal(const float* acc) {
    float quarter[lanes / 4];
    for (size_t l = 0; l < lanes / 4; ++l)
        quarter[l] = (acc[l] + acc[l + lanes / 4]) + (acc[l + lanes / 2] + acc[l + 3 * lanes / 4]);
    return ((quarter[0] + quarter[4]) + (quarter[1] + quarter[5])) +
           ((quarter[2] + quarter[6]) + (quarter[3] + quarter[7]));
}

__attribute__((target_clones("avx2", "default")))
float squaredDistance(const float* a, const float* b, size_t n, float bound) {
    alignas(32) float acc[lanes] = {};
    size_t i = 0;
    const size_t whole = n - n % lanes;
    while (i < whole) {
        const size_t stop = std::min(whole, i + checkpoint);
        for (; i < stop; i += lanes)
            for (size_t l = 0; l < lanes; ++l) {
                const float d = a[i + l] - b[i + l];
                acc[l] += d * d;
            }
        if (i < n) {
            const float partial = laneTotal(acc);
            if (partial > bound) return partial;
        }
    }
    for (size_t l = 0; i < n; ++i, ++l) {
        const float d = a[i] - b[i];
        acc[l] += d * d;
    }
    return laneTotal(acc);
}

// Union-find over indices with path halving.
class Forest {
public:
    explicit Forest(size_t n) : parent_(n) {
        for (size_t i = 0; i < n; ++i) parent_[i] = i;
    }
    size_t root(size_t x) {
        while (parent_[x] != x) {
            parent_[x] = parent_[parent_[x]];
            x = parent_[x];
        }
        return x;
    }
    void attach(size_t child, size_t parent) { parent_[child] = parent; }

private:
    std::vector<size_t> parent_;
};

} // namespace

std::optional<PhotoPrint> photoPrint(const Picture& picture) {
    std::optional<std::vector<float>> vector = FeaturePrint::make(picture);
    if (!vector) return std::nullopt;
    const double height = picture.height() < 2 ? 1.0 : picture.height();
    return PhotoPrint{std::move(*vector), picture.width() / height};
}

std::optional<PhotoPrint> photoPrint(const std::filesystem::path& file) {
    const std::optional<Picture> thumbnail = ImageIO::thumbnail(file, thumbnailSize);
    if (!thumbnail) return std::nullopt;
    return photoPrint(*thumbnail);
}

float distance(const PhotoPrint& a, const PhotoPrint& b) {
    if (a.vector.size() != b.vector.size()) return std::numeric_limits<float>::infinity();
    return std::sqrt(squaredDistance(a.vector.data(), b.vector.data(), a.vector.size(),
                                     std::numeric_limits<float>::infinity()));
}

int64_t aspectBucket(double aspect) {
    return static_cast<int64_t>(std::floor(std::log(std::max(aspect, 0.01)) / 0.05));
}

std::vector<std::vector<size_t>> groupIndices(const std::vector<const PhotoPrint*>& prints, float threshold,
                                              const StopTest& shouldStop) {
    const size_t n = prints.size();
    Forest forest(n);

    std::map<int64_t, std::vector<size_t>> buckets;
    for (size_t i = 0; i < n; ++i) buckets[aspectBucket(prints[i]->aspect)].push_back(i);

    // The vectors, copied bucket after bucket (in key order) into one block of rows, so that a bucket and the
    // next one lie side by side and are read front to back. Prints of another length than the first never join
    // (at a finite threshold), so they keep no row.
    const size_t length = n ? prints[0]->vector.size() : 0;
    std::vector<float> rows;
    std::vector<size_t> rowOf(n, SIZE_MAX);
    rows.reserve(n * length);
    for (const auto& [key, members] : buckets)
        for (size_t i : members)
            if (prints[i]->vector.size() == length) {
                rowOf[i] = rows.size() / std::max<size_t>(length, 1);
                rows.insert(rows.end(), prints[i]->vector.begin(), prints[i]->vector.end());
            }

    // A pair joins when sqrt(sum) <= threshold. Summing stops once the partial sum passes a bound whose root is
    // surely above the threshold, so only pairs that cannot join are cut short.
    const bool joinsAll = std::isinf(threshold) && threshold > 0;
    const float bound = std::isfinite(threshold) ? threshold * threshold * 1.0001f : std::numeric_limits<float>::infinity();
    auto joins = [&](size_t i, size_t j) {
        if (rowOf[i] == SIZE_MAX || rowOf[j] == SIZE_MAX) return joinsAll || prints[i]->vector.size() == prints[j]->vector.size() ? distance(*prints[i], *prints[j]) <= threshold : false;
        const float sum = squaredDistance(rows.data() + rowOf[i] * length, rows.data() + rowOf[j] * length, length, bound);
        return std::sqrt(sum) <= threshold;
    };

    std::vector<size_t> candidates;
    for (const auto& [key, members] : buckets) {
        if (shouldStop && shouldStop()) return {};
        candidates = members;
        if (auto next = buckets.find(key + 1); next != buckets.end())
            candidates.insert(candidates.end(), next->second.begin(), next->second.end());
        for (size_t a = 0; a < members.size(); ++a) {
            const size_t i = members[a];
            for (size_t c = a + 1; c < candidates.size(); ++c) {
                const size_t j = candidates[c];
                const size_t rootI = forest.root(i), rootJ = forest.root(j);
                if (rootI == rootJ) continue;
                if (joins(i, j)) forest.attach(rootJ, rootI);
            }
        }
    }

    // Indices are visited in ascending order, so each group's members come out ascending and the groups come out
    // ordered by their smallest index.
    std::unordered_map<size_t, size_t> groupOfRoot;
    std::vector<std::vector<size_t>> all;
    for (size_t i = 0; i < n; ++i) {
        const auto [it, added] = groupOfRoot.try_emplace(forest.root(i), all.size());
        if (added) all.emplace_back();
        all[it->second].push_back(i);
    }
    std::vector<std::vector<size_t>> result;
    for (auto& group : all)
        if (group.size() >= 2) result.push_back(std::move(group));
    logger().info("{} similar groups among {} photos", result.size(), n);
    return result;
}

std::map<std::string, PhotoPrint> prints(const std::vector<MediaItem>& items,
                                         const std::map<std::string, PhotoPrint>& known,
                                         const ProgressFunction& progress, const StopTest& shouldStop) {
    std::vector<const MediaItem*> images;
    for (const MediaItem& item : items)
        if (item.kind == MediaKind::image) images.push_back(&item);
    const auto total = static_cast<int64_t>(images.size());

    // Prints of files that are no longer listed are dropped, so the cache does not grow forever.
    std::map<std::string, PhotoPrint> kept;
    std::vector<const MediaItem*> missing;
    for (const MediaItem* image : images) {
        const std::string key = image->cacheKey();
        if (auto found = known.find(key); found != known.end())
            kept.insert_or_assign(key, found->second);
        else
            missing.push_back(image);
    }
    Collector<PhotoPrint> collector(std::move(kept));
    Counter counter(total - static_cast<int64_t>(missing.size()));
    if (progress) progress(total - static_cast<int64_t>(missing.size()), total);
    if (!missing.empty()) {
        Parallel::forEach(static_cast<int64_t>(missing.size()), [&](int64_t index) {
            if (shouldStop && shouldStop()) return;
            const MediaItem& image = *missing[static_cast<size_t>(index)];
            if (std::optional<PhotoPrint> print = photoPrint(image.url))
                collector.set(image.cacheKey(), std::move(*print));
            const int64_t done = counter.increment();
            if (progress) progress(done, total);
        });
    }
    return collector.take();
}

std::vector<std::vector<MediaItem>> fileGroups(const std::vector<MediaItem>& items,
                                               const std::optional<std::map<std::string, PhotoPrint>>& known,
                                               float threshold) {
    const std::map<std::string, PhotoPrint> printMap = known ? *known : prints(items, {});

    std::vector<std::pair<MediaItem, PhotoPrint>> pairs;
    for (const MediaItem& item : items)
        if (auto found = printMap.find(item.cacheKey()); found != printMap.end())
            pairs.emplace_back(item, found->second);

    std::vector<std::vector<MediaItem>> result;
    for (std::vector<MediaItem>& group : groups(pairs, threshold)) {
        // An unreadable file is never taken for a copy of another: its path stands in for its digest.
        std::set<std::string> digests;
        for (const MediaItem& member : group) {
            try {
                digests.insert(FileDigest::sha256(member.url));
            } catch (const std::exception&) {
                digests.insert(member.id());
            }
        }
        if (digests.size() == 1) continue;
        std::stable_sort(group.begin(), group.end(), [](const MediaItem& a, const MediaItem& b) {
            if (a.size != b.size) return a.size > b.size;
            return a.url.string() < b.url.string();
        });
        result.push_back(std::move(group));
    }
    return result;
}

} // namespace tidlow::SimilarityFinder
