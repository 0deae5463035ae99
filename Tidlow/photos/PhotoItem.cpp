/*
 * Hashes a PhotoItem from its identifier, name, size, kind and date, leaving out its resources, so
 * items that compare equal still hash alike.
 */
#include "PhotoItem.h"

#include <functional>

size_t std::hash<tidlow::PhotoItem>::operator()(const tidlow::PhotoItem& item) const noexcept {
    size_t h = std::hash<std::string>{}(item.localIdentifier);
    // Each field's hash is folded into the running value with shifts of it, so the order of the
    // fields matters.
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(item.filename));
    mix(std::hash<int64_t>{}(item.size));
    mix(std::hash<std::string_view>{}(tidlow::rawValue(item.kind)));
    mix(std::hash<double>{}(item.modified.unixSeconds()));
    return h;
}
