#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AtomicFile.h"
#include "ImageTraits.h"

namespace tidlow {

/// The remembered image traits, as the traits file ("analysis.json") keeps them: traits by cache key and the
/// keys in the order they were added, oldest first. Nothing requires `order` and `traits` to hold the same
/// keys; `add` only ever adds to both together and trims both together.
struct StoredTraits {
    /// The version of a cache created by this program. A version read from a file is carried through unchanged.
    static constexpr int64_t newVersion = 2;
    /// More keys than this in `order` halves the cache.
    static constexpr size_t capacity = 200'000;

    int64_t version = newVersion;
    std::map<std::string, ImageTraits> traits;
    std::vector<std::string> order;

    /// Adds the entries of `newTraits` whose keys `traits` lacks (a known key keeps its remembered traits, even
    /// when `newTraits` holds other values), appending those keys to `order` in the map's order. When `order`
    /// then holds more than `capacity` keys, its oldest half (size / 2, rounded down) is dropped from `order`
    /// and from `traits`. Returns whether any key was new; when none was, nothing changes.
    bool add(const std::map<std::string, ImageTraits>& newTraits);

    /// The file's JSON, without indentation: an object with "version" (integer), "traits" (one member per key)
    /// and "order" (array of keys). Each traits record is an object with exactly the seven keys "width",
    /// "height" (integers), "hasAlpha" (Boolean), "text" (string), "textCoverage", "sharpness" and
    /// "brightness" (numbers). A key that is not valid UTF-8 (a file name in another
    /// encoding) cannot be written as JSON and is left out of "traits" and "order": its photo is measured again
    /// in a later launch. Throws std::invalid_argument for traits holding NaN or an infinity.
    std::string encode() const;
    /// The same JSON handed to `sink` in pieces, so that a large cache is never held in memory twice.
    void encode(const ByteSink& sink) const;

    /// Reads the file's JSON; nothing when it is not JSON or any of the keys above is missing or of another
    /// type, at any level (an integer field holding 1.0 or 1.5, a number field holding text, a Boolean given
    /// as 0). Other keys are ignored.
    /// `readableAfterEnd` says how many bytes after `json` may be read (FileSnapshot::padding for a file snapshot):
    /// with 64 or more the text is parsed where it lies, else it is copied first.
    static std::optional<StoredTraits> decode(std::string_view json, size_t readableAfterEnd = 0);

    /// The traits of the file at `path`, as `decode` reads the file's bytes; nothing when it cannot be read or
    /// changes while it is read. A file as `encode` writes it is decoded as it is read, in blocks, without a
    /// copy of the whole file in memory; any other file is read whole and decoded.
    static std::optional<StoredTraits> read(const std::filesystem::path& path);
    /// The first way `read` tries: the traits of a file exactly as `encode` writes it, decoded as it is read;
    /// nothing when the file is in any other form or cannot be read.
    static std::optional<StoredTraits> readAsWritten(const std::filesystem::path& path);

    bool operator==(const StoredTraits&) const = default;
};

} // namespace tidlow
