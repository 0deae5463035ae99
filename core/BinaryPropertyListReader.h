#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "BinaryPropertyList.h"
#include "Date.h"

namespace tidlow {

/// A checked view of a binary property list held in memory, walked object by object without building a
/// value tree, so that a large file (many thousands of long number arrays) reads quickly. The bytes must
/// outlive the reader.
///
/// Every offset, count and reference is checked against the file before it is used: a malformed file
/// throws PropertyListError from whichever call meets the fault, never reads outside the bytes, and never
/// allocates more than the file could describe. Walking containers draws from a budget of as many
/// references as the file has bytes, so a file whose containers share one another (a tree far larger than
/// the file) fails instead of exhausting memory. The reader itself never recurses; callers that follow
/// references into nested containers bound their own depth (see BinaryPropertyList::decode).
class BinaryPropertyListReader {
public:
    /// Index of an object in the file's offset table.
    using ObjectRef = uint64_t;

    enum class Kind { boolean, integer, real, date, data, string, array, dictionary, unsupported };

    /// The references held by an array (`keys` empty), or the keys and values of a dictionary.
    class Container {
    public:
        uint64_t size() const { return count_; }
        ObjectRef element(uint64_t index) const { return reader_->refAt(values_, index); }
        ObjectRef key(uint64_t index) const { return reader_->refAt(keys_, index); }

    private:
        friend class BinaryPropertyListReader;
        const BinaryPropertyListReader* reader_ = nullptr;
        const uint8_t* keys_ = nullptr;
        const uint8_t* values_ = nullptr;
        uint64_t count_ = 0;
    };

    /// Checks the header, the trailer and the bounds of the offset table.
    explicit BinaryPropertyListReader(std::string_view bytes);

    ObjectRef root() const { return root_; }
    uint64_t objectCount() const { return objectCount_; }

    Kind kind(ObjectRef ref) const;
    bool boolean(ObjectRef ref) const;
    /// An integer of 1, 2, 4 or 8 bytes, or of 16 bytes when its value fits 64 bits.
    int64_t integer(ObjectRef ref) const;
    /// A real of 4 or 8 bytes; `singlePrecision` (optional) tells which.
    double real(ObjectRef ref, bool* singlePrecision = nullptr) const;
    /// An integer or a real, as a double.
    double number(ObjectRef ref) const;
    Date date(ObjectRef ref) const;
    std::string_view data(ObjectRef ref) const;
    /// An ASCII or UTF-16 text, as UTF-8.
    std::string string(ObjectRef ref) const;
    Container array(ObjectRef ref);
    Container dictionary(ObjectRef ref);

    /// The UTF-8 form of the `units` big-endian UTF-16 units at `bytes`, as a text object holds them; throws
    /// PropertyListError for an unpaired surrogate.
    static std::string utf16Text(const uint8_t* bytes, uint64_t units);
    /// The unsigned integer in the `width` bytes at `p`, most significant first.
    static uint64_t bigEndian(const uint8_t* p, unsigned width) {
        switch (width) {
        case 1: return p[0];
        case 2: return uint64_t{p[0]} << 8 | p[1];
        case 4: return uint64_t{p[0]} << 24 | uint64_t{p[1]} << 16 | uint64_t{p[2]} << 8 | p[3];
        default: {
            uint64_t value = 0;
            for (unsigned i = 0; i < width; ++i) value = value << 8 | p[i];
            return value;
        }
        }
    }

private:
    struct Object {
        uint64_t offset;   ///< of the marker byte
        uint8_t marker;
    };
    Object object(ObjectRef ref) const;
    /// Reads the count in the marker's low bits, or the integer after it; `payload` moves past the count.
    uint64_t count(Object object, uint64_t& payload) const;
    /// Throws unless `length` bytes from `offset` lie inside the object area.
    void require(uint64_t offset, uint64_t length) const;
    uint64_t readUnsigned(uint64_t offset, unsigned width) const;
    ObjectRef refAt(const uint8_t* refs, uint64_t index) const;
    Container container(ObjectRef ref, bool isDictionary);

    [[noreturn]] static void fail(const char* what);

    const uint8_t* bytes_;
    uint64_t objectsEnd_ = 0;        ///< objects lie in [8, objectsEnd_): the offset table starts there
    uint64_t objectCount_ = 0;
    ObjectRef root_ = 0;
    unsigned offsetWidth_ = 0;
    unsigned refWidth_ = 0;
    uint64_t referenceBudget_ = 0;
};

// The accessors below run once per element of large arrays, so they live here where they can be inlined.

inline void BinaryPropertyListReader::require(uint64_t offset, uint64_t length) const {
    if (offset > objectsEnd_ || length > objectsEnd_ - offset) fail("object runs past the object area");
}

inline BinaryPropertyListReader::Object BinaryPropertyListReader::object(ObjectRef ref) const {
    if (ref >= objectCount_) fail("reference out of range");
    // The table itself lies past objectsEnd_, inside the bytes checked by the constructor.
    const uint64_t offset = bigEndian(bytes_ + objectsEnd_ + ref * offsetWidth_, offsetWidth_);
    if (offset < 8 || offset >= objectsEnd_) fail("object offset out of range");
    return {offset, bytes_[offset]};
}

inline BinaryPropertyListReader::ObjectRef BinaryPropertyListReader::refAt(const uint8_t* refs, uint64_t index) const {
    // The container checked its whole reference list against the object area.
    return bigEndian(refs + index * refWidth_, refWidth_);
}

} // namespace tidlow
