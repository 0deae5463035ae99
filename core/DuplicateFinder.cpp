#include "DuplicateFinder.h"

#include <cstring>
#include <exception>
#include <memory>
#include <system_error>

#include "MediaScanner.h"
#include "Parallel.h"
#include "StreamingDigest.h"
#include "platform/DirectoryEnumerator.h"
#include "platform/FileReader.h"

namespace tidlow::DuplicateFinder {
namespace {

constexpr size_t chunkSize = 1 << 20;

/// Size buckets up to this many files are read side by side; each file of a larger one is digested alone,
/// so that the open files and chunk buffers of one bucket stay few.
constexpr size_t sideBySideLimit = 16;

/// One chunk buffer per file of a bucket, kept by each thread across buckets: a fresh megabyte per file
/// would cost page faults on every bucket.
thread_local std::vector<std::unique_ptr<std::byte[]>> chunkBuffers;

/// Whether the file is still the one the scan saw. Asked after the digest, so a change made while the file
/// was being read is caught too.
bool isUnchanged(const MediaItem& item) { return MediaScanner::isUnchanged(item); }

/// A file's bytes as a byte source.
class FileSource : public ByteSource {
public:
    explicit FileSource(const std::filesystem::path& path) : reader_(path) {}
    size_t read(std::span<std::byte> buffer) override { return reader_.read(buffer); }

private:
    FileReader reader_;
};

/// The digest of one item streamed whole, for the members of buckets too large to read side by side.
std::optional<std::string> digestOfOne(size_t index, const detail::OpenAt& open, const detail::UnchangedAt& isUnchanged) {
    try {
        const std::unique_ptr<ByteSource> source = open(index);
        if (!source) return std::nullopt;
        std::vector<std::unique_ptr<std::byte[]>>& buffers = chunkBuffers;
        if (buffers.empty()) buffers.emplace_back(new std::byte[chunkSize]);
        StreamingDigest digest;
        while (const size_t length = source->read({buffers.front().get(), chunkSize}))
            digest.update({buffers.front().get(), length});
        if (!isUnchanged(index)) return std::nullopt;
        return digest.hex();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// The digests of the items of one size bucket, read side by side a chunk at a time. Items whose bytes have
/// been equal so far share one running digest, so the copies of a forwarded file cost one digest between
/// them. An item stops being read as soon as no other item of the bucket matches it: it can be in no group,
/// and is given no digest, as is an item that cannot be read. So the groups formed from these digests are
/// those formed from every item's own SHA-256, and each item is read at most once.
std::vector<std::optional<std::string>> sideBySideDigests(const std::vector<size_t>& bucket,
                                                          const detail::OpenAt& open,
                                                          const detail::UnchangedAt& isUnchanged) {
    std::vector<std::unique_ptr<std::byte[]>>& buffers = chunkBuffers;
    while (buffers.size() < bucket.size()) buffers.emplace_back(new std::byte[chunkSize]);

    std::vector<std::optional<std::string>> digests(bucket.size());
    std::vector<std::unique_ptr<ByteSource>> readers(bucket.size());
    std::vector<size_t> opened;  // positions in the bucket
    for (size_t k = 0; k < bucket.size(); ++k) {
        try {
            readers[k] = open(bucket[k]);
            if (readers[k]) opened.push_back(k);
        } catch (const std::exception&) {
        }
    }

    // Items with equal bytes so far, and the digest of those bytes.
    struct Alike {
        StreamingDigest digest;
        std::vector<size_t> members;
    };
    std::vector<Alike> round;
    if (opened.size() >= 2) round.push_back({StreamingDigest(), std::move(opened)});
    std::vector<size_t> lengths(bucket.size());
    while (!round.empty()) {
        std::vector<Alike> next;
        for (Alike& alike : round) {
            std::vector<std::vector<size_t>> parts;  // the members split by this chunk's bytes
            for (size_t k : alike.members) {
                try {
                    lengths[k] = readers[k]->read({buffers[k].get(), chunkSize});
                } catch (const std::exception&) {
                    continue;
                }
                const auto same = [&](const std::vector<size_t>& part) {
                    const size_t first = part.front();
                    return lengths[first] == lengths[k] &&
                           std::memcmp(buffers[first].get(), buffers[k].get(), lengths[k]) == 0;
                };
                auto part = std::find_if(parts.begin(), parts.end(), same);
                if (part == parts.end()) parts.push_back({k});
                else part->push_back(k);
            }
            for (std::vector<size_t>& part : parts) {
                if (part.size() < 2) continue;
                const size_t first = part.front();
                StreamingDigest digest = alike.digest;
                if (lengths[first] == 0) {  // all at their end
                    const std::string hex = digest.hex();
                    for (size_t k : part) digests[k] = hex;
                    continue;
                }
                digest.update({buffers[first].get(), lengths[first]});
                next.push_back({std::move(digest), std::move(part)});
            }
        }
        round = std::move(next);
    }

    for (size_t k = 0; k < bucket.size(); ++k)
        if (digests[k] && !isUnchanged(bucket[k])) digests[k].reset();
    return digests;
}

/// Two paths of one file (a hard link, a folder mounted twice) are one file, not two copies: removing one
/// would free nothing, or remove the only copy. Of the digested items that reach a file already met in their
/// bucket, all but the first lose their digest.
void leaveOutSecondPaths(const std::vector<MediaItem>& items, const std::vector<std::vector<size_t>>& buckets,
                         std::vector<std::optional<std::string>>& digests) {
    for (const std::vector<size_t>& bucket : buckets) {
        std::vector<FileIdentity> met;
        for (size_t index : bucket) {
            if (!digests[index]) continue;
            const auto values = DirectoryEnumerator::regularFileValues(items[index].url);
            if (!values || !values->identity) continue;
            if (std::find(met.begin(), met.end(), *values->identity) != met.end()) digests[index].reset();
            else met.push_back(*values->identity);
        }
    }
}

} // namespace

std::vector<std::optional<std::string>> detail::streamedDigests(const std::vector<std::vector<size_t>>& buckets,
                                                                const std::vector<int64_t>& sizes,
                                                                const OpenAt& open, const UnchangedAt& isUnchanged) {
    // All digests are taken up front, in parallel; the grouping then reads them in the order it would have
    // asked for them, so the outcome is the sequential one. A unit of work is a small bucket read side by
    // side, or one item of a large bucket.
    struct Work {
        const std::vector<size_t>* bucket;  // or one item:
        size_t item;
        int64_t bytes;
    };
    std::vector<Work> work;
    for (const auto& bucket : buckets) {
        const int64_t size = sizes[bucket.front()];
        if (bucket.size() <= sideBySideLimit) {
            work.push_back({&bucket, 0, size * static_cast<int64_t>(bucket.size())});
        } else {
            for (size_t index : bucket) work.push_back({nullptr, index, size});
        }
    }
    // The most bytes first, so that a long video is not the last thing left while the other threads idle.
    std::stable_sort(work.begin(), work.end(), [](const Work& a, const Work& b) { return a.bytes > b.bytes; });

    std::vector<std::optional<std::string>> digests(sizes.size());
    Parallel::forEach(static_cast<int64_t>(work.size()), [&](int64_t w) {
        const Work& unit = work[static_cast<size_t>(w)];
        if (!unit.bucket) {
            digests[unit.item] = digestOfOne(unit.item, open, isUnchanged);
            return;
        }
        try {
            std::vector<std::optional<std::string>> found = sideBySideDigests(*unit.bucket, open, isUnchanged);
            for (size_t k = 0; k < found.size(); ++k) digests[(*unit.bucket)[k]] = std::move(found[k]);
        } catch (const std::exception&) {
            // Out of memory for the chunks: no digests for this bucket, as for items that cannot be read.
        }
    });
    // The workers' buffers went with their threads; the calling thread, one of the workers, may live long.
    chunkBuffers.clear();
    chunkBuffers.shrink_to_fit();
    return digests;
}

std::vector<DuplicateGroup<MediaItem>> fileGroups(const std::vector<MediaItem>& items) {
    const std::vector<std::vector<size_t>> buckets = detail::sharedSizeBuckets(items);
    std::vector<int64_t> sizes;
    sizes.reserve(items.size());
    for (const MediaItem& item : items) sizes.push_back(item.size);
    std::vector<std::optional<std::string>> digests = detail::streamedDigests(
        buckets, sizes,
        [&items](size_t index) -> std::unique_ptr<ByteSource> { return std::make_unique<FileSource>(items[index].url); },
        [&items](size_t index) { return isUnchanged(items[index]); });
    leaveOutSecondPaths(items, buckets, digests);
    return detail::groupsOfBuckets(items, buckets, [&digests](size_t index) { return std::move(digests[index]); });
}

} // namespace tidlow::DuplicateFinder
