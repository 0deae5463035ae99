#include "DuplicateFinder.h"

#include <cstring>
#include <exception>
#include <memory>
#include <system_error>

#include "FileDigest.h"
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

std::optional<std::string> digestOfUnchangedFile(const MediaItem& item) {
    try {
        std::string digest = FileDigest::sha256(item.url);
        if (!isUnchanged(item)) return std::nullopt;
        return digest;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// The digests of the files of one size bucket, read side by side a chunk at a time. Files whose bytes have
/// been equal so far share one running digest, so the copies of a forwarded file cost one digest between
/// them. A file stops being read as soon as no other file of the bucket matches it: it can be in no group,
/// and is given no digest, as is a file that cannot be read. So the groups formed from these digests are
/// those formed from every file's own SHA-256, and each file is read at most once.
std::vector<std::optional<std::string>> sideBySideDigests(const std::vector<MediaItem>& items,
                                                          const std::vector<size_t>& bucket) {
    std::vector<std::unique_ptr<std::byte[]>>& buffers = chunkBuffers;
    while (buffers.size() < bucket.size()) buffers.emplace_back(new std::byte[chunkSize]);

    std::vector<std::optional<std::string>> digests(bucket.size());
    std::vector<std::optional<FileReader>> readers(bucket.size());
    std::vector<size_t> opened;  // positions in the bucket
    for (size_t k = 0; k < bucket.size(); ++k) {
        try {
            readers[k].emplace(items[bucket[k]].url);
            opened.push_back(k);
        } catch (const std::system_error&) {
        }
    }

    // Files with equal bytes so far, and the digest of those bytes.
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
                } catch (const std::system_error&) {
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
        if (digests[k] && !isUnchanged(items[bucket[k]])) digests[k].reset();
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

std::vector<DuplicateGroup<MediaItem>> fileGroups(const std::vector<MediaItem>& items) {
    const std::vector<std::vector<size_t>> buckets = detail::sharedSizeBuckets(items);

    // All digests are taken up front, in parallel; the grouping then reads them in the order it would have
    // asked for them, so the outcome is the sequential one. A unit of work is a small bucket read side by
    // side, or one file of a large bucket.
    struct Work {
        const std::vector<size_t>* bucket;  // or one file:
        size_t file;
        int64_t bytes;
    };
    std::vector<Work> work;
    for (const auto& bucket : buckets) {
        const int64_t size = items[bucket.front()].size;
        if (bucket.size() <= sideBySideLimit) {
            work.push_back({&bucket, 0, size * static_cast<int64_t>(bucket.size())});
        } else {
            for (size_t index : bucket) work.push_back({nullptr, index, size});
        }
    }
    // The most bytes first, so that a long video is not the last thing left while the other threads idle.
    std::stable_sort(work.begin(), work.end(), [](const Work& a, const Work& b) { return a.bytes > b.bytes; });

    std::vector<std::optional<std::string>> digests(items.size());
    Parallel::forEach(static_cast<int64_t>(work.size()), [&](int64_t w) {
        const Work& unit = work[static_cast<size_t>(w)];
        if (!unit.bucket) {
            digests[unit.file] = digestOfUnchangedFile(items[unit.file]);
            return;
        }
        try {
            std::vector<std::optional<std::string>> found = sideBySideDigests(items, *unit.bucket);
            for (size_t k = 0; k < found.size(); ++k) digests[(*unit.bucket)[k]] = std::move(found[k]);
        } catch (const std::exception&) {
            // Out of memory for the chunks: no digests for this bucket, as for files that cannot be read.
        }
    });
    leaveOutSecondPaths(items, buckets, digests);
    // The workers' buffers went with their threads; the calling thread, one of the workers, may live long.
    chunkBuffers.clear();
    chunkBuffers.shrink_to_fit();

    return detail::groupsOfBuckets(items, buckets, [&digests](size_t index) { return std::move(digests[index]); });
}

} // namespace tidlow::DuplicateFinder
