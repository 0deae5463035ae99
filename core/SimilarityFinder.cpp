#include "SimilarityFinder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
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

// Sums of squared differences are accumulated in `lanes` independent partial sums, so that the compiler turns the
// loops into vector instructions without reordering any partial sum's additions (compiled for AVX2 too, chosen
// at run time). The partial sums only grow, so once their total passes a bound at a checkpoint, the full sum
// would too: the sum stops there. With an infinite bound it is the exact sum that `distance` takes the root
// of, so stopping early never changes whether a pair is within the threshold. The checkpoints come early
// because prints put their coarse, most telling elements first: most pairs of different photos are told apart
// by the first 16 elements.
constexpr size_t lanes = 16;

// The total of the partial sums, added as a tree that vector instructions can follow.
inline float laneTotal(const float* acc) {
    float half[lanes / 2];
    for (size_t l = 0; l < lanes / 2; ++l) half[l] = acc[l] + acc[l + lanes / 2];
    return ((half[0] + half[4]) + (half[1] + half[5])) + ((half[2] + half[6]) + (half[3] + half[7]));
}

// Adds the squared differences of one run of `lanes` elements.
inline void accumulate(const float* a, const float* b, float* acc) {
    for (size_t l = 0; l < lanes; ++l) {
        const float d = a[l] - b[l];
        acc[l] += d * d;
    }
}

__attribute__((target_clones("avx2", "default")))
float squaredDistance(const float* a, const float* b, size_t n, float bound) {
    alignas(64) float acc[lanes] = {};
    size_t i = 0, checkpoint = lanes;
    const size_t whole = n - n % lanes;
    for (; i < whole; i += lanes) {
        accumulate(a + i, b + i, acc);
        if (i + lanes == checkpoint && checkpoint < n) {
            const float partial = laneTotal(acc);
            if (partial > bound) return partial;
            checkpoint = checkpoint < 64 ? 2 * checkpoint : checkpoint + 64;
        }
    }
    for (size_t l = 0; i < n; ++i, ++l) {
        const float d = a[i] - b[i];
        acc[l] += d * d;
    }
    return laneTotal(acc);
}

// Rows whose first `headLength` elements alone put them past the threshold from row a's are dropped without
// further ado. The first elements of every print are also kept in blocks of eight rows, element by element, with
// their squared lengths, so that the sum of squared differences of a pair's first elements comes from their dot
// product, |a|^2 + |c|^2 - 2 a.c, the way matrix products are computed: each element of `aRows` rows a is
// multiplied with eight rows c by one vector instruction. `masks[i * (endBlock - firstBlock) + b - firstBlock]`
// gets a bit for each row of block b that row i of `aRows` may join. Sums computed this way can differ from
// `squaredDistance`'s by rounding; a row is kept unless it passes the bound by far more than that, so a dropped
// row is surely past the threshold (elements that are not numbers drop the row, as they fail every comparison).
constexpr size_t blockRows = 8;
constexpr size_t headLength = 32;
constexpr size_t aRows = 4;  // written out in `rowsWithinBound`
using Floats = float __attribute__((vector_size(blockRows * sizeof(float))));
using Ints = int32_t __attribute__((vector_size(blockRows * sizeof(float))));

// (Vectors go by reference: passing them by value would tie these helpers to one instruction set's ABI.)
inline uint8_t rowsWithin(const Floats& squares, float bound) {
    const Ints within = squares <= bound;
    uint32_t mask = 0;
    for (size_t l = 0; l < blockRows; ++l) mask |= static_cast<uint32_t>(within[l] & 1) << l;
    return static_cast<uint8_t>(mask);
}

inline void load(Floats& v, const float* p) { std::memcpy(&v, p, sizeof v); }

__attribute__((target_clones("arch=x86-64-v3", "default"), optimize("fp-contract=fast")))
void rowsWithinBound(const float* const* heads, const float* lengths, const float* blocks, size_t firstBlock,
                     size_t endBlock, float bound, uint8_t* masks) {
    constexpr size_t stride = blockRows * (headLength + 1);
    const size_t count = endBlock - firstBlock;
    // Blocks two at a time: the blocks are padded with one more, so the last pair may reach past `endBlock`.
    for (size_t b = 0; b < count; b += 2) {
        const float* first = blocks + (firstBlock + b) * stride;
        const float* second = first + stride;
        // Eight sums kept in registers: rows a 0..3 against the two blocks.
        const float *h0 = heads[0], *h1 = heads[1], *h2 = heads[2], *h3 = heads[3];
        Floats p0 = {}, q0 = {}, p1 = {}, q1 = {}, p2 = {}, q2 = {}, p3 = {}, q3 = {};
        for (size_t k = 0; k < headLength; ++k) {
            Floats c0, c1;
            load(c0, first + k * blockRows);
            load(c1, second + k * blockRows);
            p0 += h0[k] * c0;
            q0 += h0[k] * c1;
            p1 += h1[k] * c0;
            q1 += h1[k] * c1;
            p2 += h2[k] * c0;
            q2 += h2[k] * c1;
            p3 += h3[k] * c0;
            q3 += h3[k] * c1;
        }
        const Floats dot[aRows][2] = {{p0, q0}, {p1, q1}, {p2, q2}, {p3, q3}};
        Floats n0, n1;
        load(n0, first + headLength * blockRows);
        load(n1, second + headLength * blockRows);
        for (size_t i = 0; i < aRows; ++i) {
            // Rounding moves these sums by at most about 4e-6 of |a|^2 + |c|^2 (32 products and squares, each
            // within a float step); the slack given here is more than twice that.
            const Floats sum0 = lengths[i] + n0, sum1 = lengths[i] + n1;
            const Floats d0 = sum0 - 2.0f * dot[i][0] - (1e-5f * sum0 + 1e-6f);
            const Floats d1 = sum1 - 2.0f * dot[i][1] - (1e-5f * sum1 + 1e-6f);
            masks[i * count + b] = rowsWithin(d0, bound);
            if (b + 1 < count) masks[i * count + b + 1] = rowsWithin(d1, bound);
        }
    }
}

// Union-find with path halving.
template <typename Index>
class Forest {
public:
    explicit Forest(size_t n) : parent_(n) {
        for (size_t i = 0; i < n; ++i) parent_[i] = static_cast<Index>(i);
    }
    Index root(Index x) {
        while (parent_[x] != x) {
            parent_[x] = parent_[parent_[x]];
            x = parent_[x];
        }
        return x;
    }
    void attach(Index child, Index parent) { parent_[child] = parent; }

private:
    std::vector<Index> parent_;
};

/// The prints as rows, bucket after bucket in key order, so that a bucket and the next one lie side by side: the
/// vectors where they are, and their first `headLength` elements copied into blocks of `blockRows` rows, each
/// block followed by the squared lengths of its rows' first elements.
struct Rows {
    size_t length = 0;
    std::vector<const float*> vectors;
    std::vector<float> blocks;
    const float* row(size_t r) const { return vectors[r]; }
    float headSquares(size_t r) const {
        return blocks[(r / blockRows) * stride + headLength * blockRows + r % blockRows];
    }

    static constexpr size_t stride = blockRows * (headLength + 1);

    void add(const std::vector<float>& vector) {
        const size_t r = vectors.size();
        if (r % blockRows == 0) blocks.resize(blocks.size() + stride, std::numeric_limits<float>::infinity());
        float* block = blocks.data() + (r / blockRows) * stride;
        float squares = 0;
        for (size_t k = 0; k < headLength; ++k) {
            block[k * blockRows + r % blockRows] = vector[k];
            squares += vector[k] * vector[k];
        }
        block[headLength * blockRows + r % blockRows] = squares;
        vectors.push_back(vector.data());
    }
    /// One more block of padding, so that blocks can be read two at a time.
    void finish() { blocks.resize(blocks.size() + 2 * stride, std::numeric_limits<float>::infinity()); }
};

/// Compares every pair of `candidates` positions (a, c) with a < c and a < `members`, as rows `first` + a and
/// `first` + c, on all workers, and returns pairs that join, enough of them to connect whatever the joining
/// pairs connect. Each worker keeps its own forest of the positions, so that it skips pairs that its own joins
/// already connect.
std::vector<std::pair<size_t, size_t>> joiningPairs(const Rows& rows, size_t first, size_t members, size_t candidates,
                                                    float threshold, float bound) {
    constexpr size_t rowBlock = 32;      // rows a handled together, against
    constexpr size_t columnTile = 1024;  // rows c at a time: their first elements stay in the core's cache
    const size_t blocks = (members + rowBlock - 1) / rowBlock;
    std::atomic<size_t> nextBlock{0};
    std::mutex lock;
    std::vector<std::pair<size_t, size_t>> all;
    const int64_t workers = std::min<int64_t>(Parallel::workerCount(), static_cast<int64_t>(blocks));
    Parallel::forEach(workers, [&](int64_t) {
        Forest<uint32_t> forest(candidates);
        std::vector<std::pair<size_t, size_t>> found;
        std::vector<uint8_t> masks(aRows * (columnTile / blockRows + 2));
        std::vector<float> heads(aRows * headLength);
        for (size_t block = nextBlock++; block < blocks; block = nextBlock++) {
            const size_t a0 = block * rowBlock, a1 = std::min(members, a0 + rowBlock);
            for (size_t c0 = a0 + 1; c0 < candidates; c0 += columnTile) {
                const size_t c1 = std::min(candidates, c0 + columnTile);
                // Rows first + c0 .. first + c1, by whole blocks of rows.
                const size_t firstBlock = (first + c0) / blockRows;
                const size_t endBlock = (first + c1 + blockRows - 1) / blockRows;
                const size_t count = endBlock - firstBlock;
                for (size_t a = a0; a < a1; a += aRows) {
                    // Rows a .. a + aRows - 1 (the last of the bucket repeated where it ends), side by side.
                    const float* headsOf[aRows];
                    float lengths[aRows];
                    for (size_t i = 0; i < aRows; ++i) {
                        const size_t r = first + std::min(a + i, a1 - 1);
                        std::copy(rows.row(r), rows.row(r) + headLength, heads.begin() + i * headLength);
                        headsOf[i] = heads.data() + i * headLength;
                        lengths[i] = rows.headSquares(r);
                    }
                    rowsWithinBound(headsOf, lengths, rows.blocks.data(), firstBlock, endBlock, bound, masks.data());
                    for (size_t i = 0; i < aRows && a + i < a1; ++i) {
                        const size_t ai = a + i;
                        const float* rowA = rows.row(first + ai);
                        for (size_t b = 0; b < count; ++b) {
                            for (uint32_t mask = masks[i * count + b]; mask; mask &= mask - 1) {
                                const size_t r = (firstBlock + b) * blockRows + static_cast<size_t>(__builtin_ctz(mask));
                                if (r < first + std::max(ai + 1, c0) || r >= first + c1) continue;
                                const size_t c = r - first;
                                const auto rootA = forest.root(static_cast<uint32_t>(ai));
                                const auto rootC = forest.root(static_cast<uint32_t>(c));
                                if (rootA == rootC) continue;
                                if (!(std::sqrt(squaredDistance(rowA, rows.row(r), rows.length, bound)) <= threshold))
                                    continue;
                                forest.attach(rootC, rootA);
                                found.emplace_back(ai, c);
                            }
                        }
                    }
                }
            }
        }
        std::lock_guard guard(lock);
        all.insert(all.end(), found.begin(), found.end());
    });
    return all;
}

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
    // A print read from a damaged cache may carry any number: not-a-number counts as the smallest aspect, and
    // keys stay within a range that converts to an integer.
    const double key = std::floor(std::log(std::isnan(aspect) ? 0.01 : std::max(aspect, 0.01)) / 0.05);
    return static_cast<int64_t>(std::min(key, 1e9));
}

std::vector<std::vector<size_t>> groupIndices(const std::vector<const PhotoPrint*>& prints, float threshold,
                                              const StopTest& shouldStop) {
    const size_t n = prints.size();
    Forest<size_t> forest(n);
    const auto join = [&forest](size_t i, size_t j) {
        const size_t rootI = forest.root(i), rootJ = forest.root(j);
        if (rootI != rootJ) forest.attach(rootJ, rootI);
    };

    std::map<int64_t, std::vector<size_t>> buckets;
    for (size_t i = 0; i < n; ++i) buckets[aspectBucket(prints[i]->aspect)].push_back(i);

    // A pair joins when sqrt(sum) <= threshold. Summing stops once the partial sum passes a bound whose root is
    // surely above the threshold, so only pairs that cannot join are cut short.
    const float bound = std::isfinite(threshold) ? threshold * threshold * 1.0001f : std::numeric_limits<float>::infinity();

    // Large buckets take the fast path, on all cores, when all prints have one length of at least `headLength`
    // and the threshold is finite; anything else (hand-made prints) is compared pair by pair.
    const size_t length = n ? prints[0]->vector.size() : 0;
    const bool uniform = length >= headLength && std::isfinite(threshold) && n < UINT32_MAX &&
                         std::all_of(prints.begin(), prints.end(),
                                     [length](const PhotoPrint* p) { return p->vector.size() == length; });
    Rows rows;
    std::map<int64_t, size_t> firstRow;
    if (uniform) {
        rows.length = length;
        rows.vectors.reserve(n);
        rows.blocks.reserve((n / blockRows + 3) * Rows::stride);
        for (const auto& [key, members] : buckets) {
            firstRow[key] = rows.vectors.size();
            for (size_t i : members) rows.add(prints[i]->vector);
        }
        rows.finish();
    }

    std::vector<size_t> candidates;
    for (const auto& [key, members] : buckets) {
        if (shouldStop && shouldStop()) return {};
        candidates = members;
        if (auto next = buckets.find(key + 1); next != buckets.end())
            candidates.insert(candidates.end(), next->second.begin(), next->second.end());
        const size_t pairs = members.size() * candidates.size() - members.size() * (members.size() + 1) / 2;
        if (uniform && pairs >= 100'000) {
            for (const auto& [a, c] :
                 joiningPairs(rows, firstRow[key], members.size(), candidates.size(), threshold, bound))
                join(members[a], candidates[c]);
            continue;
        }
        for (size_t a = 0; a < members.size(); ++a) {
            const size_t i = members[a];
            for (size_t c = a + 1; c < candidates.size(); ++c) {
                const size_t j = candidates[c];
                if (forest.root(i) == forest.root(j)) continue;
                const std::vector<float>& vi = prints[i]->vector;
                const std::vector<float>& vj = prints[j]->vector;
                const bool joins =
                    vi.size() == vj.size()
                        ? std::sqrt(squaredDistance(vi.data(), vj.data(), vi.size(), bound)) <= threshold
                        : distance(*prints[i], *prints[j]) <= threshold;
                if (joins) join(i, j);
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
