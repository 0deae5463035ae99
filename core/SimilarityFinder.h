#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MediaItem.h"
#include "PhotoPrint.h"

namespace tidlow {

class Picture;

/// Look-alike photos: feature prints and their grouping. Stateless; every operation may run on any thread.
namespace SimilarityFinder {

/// Two photos look alike when their prints are at most this far apart.
inline constexpr float defaultThreshold = 0.25f;

using ProgressFunction = std::function<void(int64_t done, int64_t total)>;
using StopTest = std::function<bool()>;

/// The print of a decoded picture; its aspect is the picture's width / height (height taken as 1 below 2).
/// Nothing when no print can be made of it.
std::optional<PhotoPrint> photoPrint(const Picture& picture);

/// The print of an image file, made from an upright thumbnail of at most 512 pixels decoded from the full
/// image; the aspect is the thumbnail's. Nothing when the file cannot be read as an image.
std::optional<PhotoPrint> photoPrint(const std::filesystem::path& file);

/// Euclidean distance of the two vectors in 32-bit floats; positive infinity when their lengths differ, 0 for
/// two empty vectors. The aspects play no part.
float distance(const PhotoPrint& a, const PhotoPrint& b);

/// The look-alike groups among `prints`, as indices into it: connected sets of photos at most `threshold`
/// apart, comparing only photos whose aspect buckets are equal or neighbours. Groups of two or more, ordered by
/// their smallest index, indices ascending. Empty when `shouldStop` answers true (asked on the calling thread
/// before each bucket). Logs the number of groups. Large buckets are compared on all of `Parallel`'s workers;
/// the result is the same as comparing every pair one by one.
std::vector<std::vector<size_t>> groupIndices(const std::vector<const PhotoPrint*>& prints, float threshold,
                                              const StopTest& shouldStop = {});

/// The aspect bucket of a print: floor(ln(max(aspect, 0.01)) / 0.05); not-a-number counts as 0.01 and keys stay
/// at most 1e9 (an infinite aspect), so that a damaged print cannot break the grouping.
int64_t aspectBucket(double aspect);

/// The look-alike groups of the items, each group's items in input order; see `groupIndices`.
template <typename Item>
std::vector<std::vector<Item>> groups(const std::vector<std::pair<Item, PhotoPrint>>& pairs, float threshold,
                                      const StopTest& shouldStop = {}) {
    std::vector<const PhotoPrint*> prints;
    prints.reserve(pairs.size());
    for (const auto& pair : pairs) prints.push_back(&pair.second);
    std::vector<std::vector<Item>> result;
    for (const auto& indices : groupIndices(prints, threshold, shouldStop)) {
        std::vector<Item>& group = result.emplace_back();
        group.reserve(indices.size());
        for (size_t index : indices) group.push_back(pairs[index].first);
    }
    return result;
}

/// The prints of the items of kind image, by cache key: those of `known` that belong to a listed image are
/// reused (prints of other keys are dropped), the missing ones are made from the files on worker threads.
/// `progress` hears (known, total) first, then (done, total) once per finished photo from the workers, in any
/// order; a photo skipped because `shouldStop` answered true is neither made nor counted. A file that gives no
/// print counts as done and is absent from the map. Blocks until the workers finish.
std::map<std::string, PhotoPrint> prints(const std::vector<MediaItem>& items,
                                         const std::map<std::string, PhotoPrint>& known,
                                         const ProgressFunction& progress = {}, const StopTest& shouldStop = {});

/// The look-alike groups of the scanned files: `prints` by cache key (made from the files when nothing is
/// given), grouped at `threshold`; groups whose files are all byte-identical are dropped (they are duplicates).
/// Members are ordered by size, largest first, then by path; groups keep the order of `groups`.
std::vector<std::vector<MediaItem>> fileGroups(const std::vector<MediaItem>& items,
                                               const std::optional<std::map<std::string, PhotoPrint>>& prints,
                                               float threshold);

} // namespace SimilarityFinder
} // namespace tidlow
