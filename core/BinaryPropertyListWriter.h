#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Date.h"

namespace tidlow {

/// Builds a binary property list ("bplist00") object by object: add the leaves, then the containers that
/// refer to them, then `finish` with the root. Objects may be added in any order as long as a container's
/// elements exist before it.
///
/// The file follows the format as the system's own writer produces it: references and offsets of 1, 2, 4
/// or 8 bytes (the narrowest that fits the object count and the file length), integers of 1, 2 or 4 bytes
/// when non-negative and small and 8 bytes otherwise, reals of 4 (`addFloat`) or 8 (`addReal`) bytes, texts
/// in ASCII when they can be and in UTF-16 big-endian otherwise, counts of 15 or more as an integer after the
/// marker. Equal texts are written once; numbers repeated close together are usually written once too.
class BinaryPropertyListWriter {
public:
    using ObjectRef = uint32_t;

    BinaryPropertyListWriter();

    /// Optional: room for about `objects` objects, `references` container elements (two per dictionary entry)
    /// and a file of `bytes` bytes, so that a large file is built without copying it as it grows.
    void reserve(uint64_t objects, uint64_t references, uint64_t bytes);

    ObjectRef addBool(bool value);
    ObjectRef addInteger(int64_t value);
    ObjectRef addReal(double value);
    ObjectRef addFloat(float value);
    ObjectRef addDate(Date value);
    ObjectRef addData(std::string_view bytes);
    /// `utf8` must be valid UTF-8; throws PropertyListError otherwise.
    ObjectRef addString(std::string_view utf8);
    ObjectRef addArray(std::span<const ObjectRef> elements);
    /// `keys` (texts) and `values` pair up by position and must be of equal length.
    ObjectRef addDictionary(std::span<const ObjectRef> keys, std::span<const ObjectRef> values);

    /// The whole file with `root` as its top object. The writer is spent afterwards.
    std::string finish(ObjectRef root);

    /// The pieces of the format, for a writer that lays out a large file itself and streams it.
    struct Format {
        /// The narrowest of 1, 2, 4 or 8 bytes that holds `value`: the width of references for `value`
        /// objects (so that every index is below 2^(8 * width)), of offsets up to `value`, of a count.
        static unsigned widthFor(uint64_t value);
        static void appendBigEndian(std::string& out, uint64_t value, unsigned width);
        /// A marker with its count: in the low bits below 15, else as an integer object after it.
        static void appendMarkerAndCount(std::string& out, uint8_t markerHigh, uint64_t count);
        static uint64_t markerAndCountLength(uint64_t count);
        /// A text object: ASCII when it can be, else UTF-16 big-endian. Throws PropertyListError for a text
        /// that is not valid UTF-8.
        static void appendString(std::string& out, std::string_view utf8);
        static uint64_t stringLength(std::string_view utf8);
        /// The header that every file starts with.
        static constexpr std::string_view header = "bplist00";
        static void appendTrailer(std::string& out, unsigned offsetWidth, unsigned refWidth, uint64_t objectCount,
                                  uint64_t root, uint64_t offsetTableOffset);
    };

private:
    struct PendingContainer {
        ObjectRef object;
        uint8_t markerHigh;     ///< 0xA0 array, 0xD0 dictionary
        uint64_t count;         ///< entries (pairs for a dictionary)
        uint64_t firstRef;      ///< into refs_
    };
    static constexpr uint64_t containerPending = ~uint64_t{0};

    ObjectRef newObject(uint64_t offset);
    ObjectRef addNumber(uint8_t marker, uint64_t bits, unsigned width);
    void checkRef(ObjectRef ref) const;

    std::string out_;                   ///< header, then the leaves as they are added
    std::vector<uint64_t> offsets_;     ///< by object; containerPending until `finish` places it
    std::vector<ObjectRef> refs_;       ///< element lists of the pending containers
    std::vector<PendingContainer> containers_;
    std::unordered_map<std::string, ObjectRef> strings_;
    /// Recently written numbers by hash of (marker, bits): a cheap, lossy way to share repeated values.
    struct RecentNumber {
        uint64_t bits = 0;
        uint8_t marker = 0;
        ObjectRef object = 0;
    };
    std::vector<RecentNumber> recentNumbers_;
    ObjectRef boolObjects_[2];
    bool finished_ = false;
};

} // namespace tidlow
