/*
 * Derives the text identities of scanned items, totals their sizes by kind, and hashes items for
 * unordered containers.
 */
#include "MediaItem.h"

#include <fmt/format.h>

namespace tidlow {

std::string plainPath(const std::filesystem::path& path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string MediaItem::id() const {
    std::string text = url.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Only whole seconds go into the key, so a date change within the same second keeps it.
std::string MediaItem::cacheKey() const { return fmt::format("{}|{}|{}", id(), size, modified.wholeUnixSeconds()); }

ScanSummary ScanSummary::fromItems(const std::vector<MediaItem>& items) {
    std::vector<KindAndSize> sizes;
    sizes.reserve(items.size());
    for (const MediaItem& item : items) sizes.push_back({item.kind, item.size});
    return fromSizes(sizes);
}

ScanSummary ScanSummary::fromSizes(const std::vector<KindAndSize>& sizes) {
    ScanSummary summary;
    for (const auto& [kind, size] : sizes) {
        summary.totalBytes += size;
        // operator[] starts a new kind at 0, so a kind appears only once an entry has it.
        summary.bytesByKind[kind] += size;
    }
    summary.fileCount = static_cast<int64_t>(sizes.size());
    return summary;
}

} // namespace tidlow

size_t std::hash<tidlow::MediaItem>::operator()(const tidlow::MediaItem& item) const noexcept {
    size_t h = std::hash<std::string>{}(item.url.string());
    // Mixes each field's hash into h with shifts of its running value, so the order of mixing
    // changes the result.
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<int64_t>{}(item.size));
    mix(static_cast<size_t>(item.kind));
    mix(std::hash<double>{}(item.modified.unixSeconds()));
    return h;
}
