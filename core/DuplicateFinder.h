#pragma once
#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ByteSource.h"
#include "DuplicateCandidate.h"
#include "DuplicateGroup.h"
#include "MediaItem.h"

namespace tidlow {

/// Finds items with identical content: first by size, so that only items sharing their size with another
/// are ever digested, then by digest.
namespace DuplicateFinder {

/// A digest function maps an item to its digest text, to nothing (the item is left out), or throws.
template <typename Function, typename Item>
concept DigestFunction = std::invocable<Function&, const Item&> &&
                         std::convertible_to<std::invoke_result_t<Function&, const Item&>, std::optional<std::string>>;

namespace detail {

/// The indices of the items that share their size with at least one other item, one list per size, each in
/// input order.
template <DuplicateCandidate Item>
std::vector<std::vector<size_t>> sharedSizeBuckets(const std::vector<Item>& items) {
    std::vector<std::pair<int64_t, size_t>> bySize;
    bySize.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) bySize.emplace_back(items[i].size, i);
    std::sort(bySize.begin(), bySize.end());  // the index breaks ties, so input order holds within a size
    std::vector<std::vector<size_t>> buckets;
    for (size_t begin = 0, end = 0; begin < bySize.size(); begin = end) {
        end = begin + 1;
        while (end < bySize.size() && bySize[end].first == bySize[begin].first) ++end;
        if (end - begin < 2) continue;
        auto& bucket = buckets.emplace_back();
        bucket.reserve(end - begin);
        for (size_t k = begin; k < end; ++k) bucket.push_back(bySize[k].second);
    }
    return buckets;
}

/// Digests each bucket's items in order (`digestAt` takes an item's index) and forms the groups, largest
/// reclaimable bytes first, then by digest. An exception from `digestAt` ends the grouping.
template <DuplicateCandidate Item, typename DigestAt>
std::vector<DuplicateGroup<Item>> groupsOfBuckets(const std::vector<Item>& items,
                                                  const std::vector<std::vector<size_t>>& buckets,
                                                  DigestAt&& digestAt) {
    // The oldest first; of equal dates, the sort key decides (compared byte by byte, which for UTF-8 texts is
    // the order of their code points, whatever the locale).
    const auto keeperOrder = [&items](size_t a, size_t b) {
        if (items[a].modified != items[b].modified) return items[a].modified < items[b].modified;
        return std::string(items[a].sortKey()) < std::string(items[b].sortKey());
    };
    // The extras oldest first too, but copies dated within one second are of one date: a file forwarded to
    // several chats at once, or copied by a tool, gets fractions of a second that are chance, different at each
    // copying. Those come by name, then by sort key (both byte by byte), so the list is the same every time.
    const auto extrasOrder = [&items](size_t a, size_t b) {
        const double secondA = std::floor(items[a].modified.unixSeconds());
        const double secondB = std::floor(items[b].modified.unixSeconds());
        if (secondA != secondB) return secondA < secondB;
        const std::string nameA(items[a].name()), nameB(items[b].name());
        if (nameA != nameB) return nameA < nameB;
        return std::string(items[a].sortKey()) < std::string(items[b].sortKey());
    };

    std::vector<DuplicateGroup<Item>> groups;
    for (const std::vector<size_t>& bucket : buckets) {
        std::vector<std::pair<std::string, std::vector<size_t>>> byDigest;  // in the order digests first came
        std::unordered_map<std::string, size_t> positionOfDigest;
        for (size_t index : bucket) {
            std::optional<std::string> digest = digestAt(index);
            if (!digest) continue;
            const auto [position, added] = positionOfDigest.try_emplace(*digest, byDigest.size());
            if (added) byDigest.emplace_back(std::move(*digest), std::vector<size_t>{});
            byDigest[position->second].second.push_back(index);
        }
        for (auto& [digest, members] : byDigest) {
            if (members.size() < 2) continue;
            const auto keeper = std::min_element(members.begin(), members.end(), keeperOrder);
            std::iter_swap(members.begin(), keeper);
            std::stable_sort(members.begin() + 1, members.end(), extrasOrder);
            DuplicateGroup<Item> group{std::move(digest), items[members.front()], {}};
            group.extras.reserve(members.size() - 1);
            for (size_t k = 1; k < members.size(); ++k) group.extras.push_back(items[members[k]]);
            groups.push_back(std::move(group));
        }
    }

    std::vector<std::pair<int64_t, size_t>> order;  // reclaimable bytes, computed once per group
    order.reserve(groups.size());
    for (size_t i = 0; i < groups.size(); ++i) order.emplace_back(groups[i].reclaimableBytes(), i);
    std::sort(order.begin(), order.end(), [&groups](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return groups[a.second].digest < groups[b.second].digest;
    });
    std::vector<DuplicateGroup<Item>> sorted;
    sorted.reserve(groups.size());
    for (const auto& entry : order) sorted.push_back(std::move(groups[entry.second]));
    return sorted;
}

/// Opens the bytes of the item at an index; nothing when they cannot be read.
using OpenAt = std::function<std::unique_ptr<ByteSource>(size_t index)>;
/// Whether the item at an index, just read, is still the one that was listed.
using UnchangedAt = std::function<bool(size_t index)>;

/// The digests of the members of `buckets` (index lists of items of one size each, `sizes` by index), taken in
/// parallel: small buckets read side by side, so that copies share one digest computation and a file that
/// matches no other stops being read. A member gets no digest when it cannot be read, when no other member has
/// its content, or when it is no longer unchanged afterwards. Never throws for an item's sake.
std::vector<std::optional<std::string>> streamedDigests(const std::vector<std::vector<size_t>>& buckets,
                                                        const std::vector<int64_t>& sizes, const OpenAt& open,
                                                        const UnchangedAt& isUnchanged);

} // namespace detail

/// The groups of items with equal digests. Only items that share their size with another item are passed to
/// `digest`, each exactly once; an item for which it gives nothing is left out. In each group the oldest item
/// (`modified`, then `sortKey()`) is the keeper; the extras follow oldest first, those dated within one second
/// by `name()`, then `sortKey()`. Groups come largest `reclaimableBytes` first, equal ones by
/// digest. An exception thrown by `digest` ends the grouping and reaches the caller.
template <DuplicateCandidate Item, DigestFunction<Item> Digest>
std::vector<DuplicateGroup<Item>> groups(const std::vector<Item>& items, Digest&& digest) {
    return detail::groupsOfBuckets(items, detail::sharedSizeBuckets(items),
                                   [&](size_t index) -> std::optional<std::string> { return digest(items[index]); });
}

/// The groups of files with identical content: those `groups` forms with `FileDigest::sha256` as the digest
/// function. The files of one size are read side by side on a pool of threads, each at most once, and the
/// copies of one content share one digest computation. A file that cannot be read, or that is no longer the
/// file the scan saw (gone, or changed in size or modification time), is left out, and so is every path but
/// the first to a file already listed (a hard link, a folder mounted twice). Never throws for a file's sake.
std::vector<DuplicateGroup<MediaItem>> fileGroups(const std::vector<MediaItem>& items);

/// The groups that `groups` forms with the SHA-256 of each item's bytes as its digest, the bytes streamed from
/// `open` and compared as `fileGroups` does (side by side, in parallel, each item read at most once). An item
/// whose bytes cannot be opened or read, or for which `isUnchanged` answers false once it was read, is left out.
/// Blocks; never throws for an item's sake.
template <DuplicateCandidate Item>
std::vector<DuplicateGroup<Item>> streamedGroups(const std::vector<Item>& items,
                                                 const std::function<std::unique_ptr<ByteSource>(const Item&)>& open,
                                                 const std::function<bool(const Item&)>& isUnchanged) {
    const std::vector<std::vector<size_t>> buckets = detail::sharedSizeBuckets(items);
    std::vector<int64_t> sizes;
    sizes.reserve(items.size());
    for (const Item& item : items) sizes.push_back(item.size);
    std::vector<std::optional<std::string>> digests = detail::streamedDigests(
        buckets, sizes, [&](size_t index) { return open(items[index]); },
        [&](size_t index) { return isUnchanged(items[index]); });
    return detail::groupsOfBuckets(items, buckets, [&digests](size_t index) { return std::move(digests[index]); });
}

} // namespace DuplicateFinder
} // namespace tidlow
