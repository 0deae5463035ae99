#pragma once
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "Date.h"

namespace tidlow {

/// What the duplicate finder needs of an item: a hashable value with its byte count (`size`), a date
/// (`modified`, the oldest copy is kept), a text (`sortKey()`) that orders items of equal dates, and the name
/// a person reads (`name()`, a file's name), which orders the extra copies of one date before the sort key
/// does. `MediaItem` gives its path as the sort key.
template <typename Item>
concept DuplicateCandidate = std::equality_comparable<Item> && requires(const Item& item) {
    { std::hash<Item>{}(item) } -> std::convertible_to<size_t>;
    { item.size } -> std::convertible_to<int64_t>;
    { item.modified } -> std::convertible_to<Date>;
    { item.sortKey() } -> std::convertible_to<std::string>;
    { item.name() } -> std::convertible_to<std::string>;
};

} // namespace tidlow
