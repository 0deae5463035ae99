#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Date.h"
#include "FileLocation.h"
#include "MediaKind.h"

namespace tidlow {

/// One regular file found by a scan. Identified by its path; equal only when all four fields are.
struct MediaItem {
    FileLocation url;  ///< the file as the scan found it
    int64_t size = 0;
    MediaKind kind = MediaKind::other;
    Date modified;

    /// The file's plain path, without a trailing slash.
    std::string id() const;
    /// The same text as `id`: the tie-break of the duplicate finder.
    std::string sortKey() const { return id(); }
    /// The file's name, the last part of its path.
    std::string name() const { return url.filename().string(); }
    /// "path|size|whole seconds since 1970": changes whenever the file's path, size or whole-second date does.
    std::string cacheKey() const;

    bool operator==(const MediaItem&) const = default;
};

/// The plain text of a path as items and entries use it: no trailing slash (except for "/" itself).
std::string plainPath(const std::filesystem::path& path);

/// Totals of a list of media.
struct ScanSummary {
    int64_t totalBytes = 0;
    int64_t fileCount = 0;
    std::map<MediaKind, int64_t> bytesByKind;  ///< a kind is present only when an entry has it

    struct KindAndSize {
        MediaKind kind;
        int64_t size;
    };
    static ScanSummary fromItems(const std::vector<MediaItem>& items);
    static ScanSummary fromSizes(const std::vector<KindAndSize>& sizes);

    bool operator==(const ScanSummary&) const = default;
};

} // namespace tidlow

template <>
struct std::hash<tidlow::MediaItem> {
    size_t operator()(const tidlow::MediaItem& item) const noexcept;
};
