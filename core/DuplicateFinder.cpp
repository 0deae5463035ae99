#include "DuplicateFinder.h"

#include <exception>

#include "FileDigest.h"
#include "Parallel.h"
#include "platform/DirectoryEnumerator.h"

namespace tidlow::DuplicateFinder {
namespace {

/// The file's digest, or nothing when it cannot be read or is no longer what the scan saw. The status is read
/// after the digest, so a change made while the file was being read is caught too.
std::optional<std::string> digestOfUnchangedFile(const MediaItem& item) {
    try {
        std::string digest = FileDigest::sha256(item.url);
        const std::optional<RegularFileValues> now = DirectoryEnumerator::regularFileValues(item.url);
        if (!now) return std::nullopt;
        const std::optional<int64_t> size = now->fileSize ? now->fileSize : now->allocatedSize;
        if (size != item.size || now->modified.value_or(Date::distantPast()) != item.modified) return std::nullopt;
        return digest;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::vector<DuplicateGroup<MediaItem>> fileGroups(const std::vector<MediaItem>& items) {
    const std::vector<std::vector<size_t>> buckets = detail::sharedSizeBuckets(items);

    // Every candidate is digested once, up front and in parallel; the grouping then reads the results in the
    // order it would have asked for them, so the outcome is the sequential one.
    std::vector<size_t> candidates;
    for (const auto& bucket : buckets) candidates.insert(candidates.end(), bucket.begin(), bucket.end());
    // Largest first, so that a long video is not the last file left while the other threads idle.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&items](size_t a, size_t b) { return items[a].size > items[b].size; });
    std::vector<std::optional<std::string>> digests(items.size());
    Parallel::forEach(static_cast<int64_t>(candidates.size()), [&](int64_t k) {
        const size_t index = candidates[static_cast<size_t>(k)];
        digests[index] = digestOfUnchangedFile(items[index]);
    });

    return detail::groupsOfBuckets(items, buckets, [&digests](size_t index) { return std::move(digests[index]); });
}

} // namespace tidlow::DuplicateFinder
