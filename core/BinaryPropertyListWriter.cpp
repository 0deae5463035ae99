/*
 * Builds a binary property list in one pass: each leaf's bytes go into out_ right after the header
 * as it is added, and its offset is recorded by object index. Containers only store their
 * reference lists in refs_, because the reference width depends on the final object count.
 * `finish` lays the containers after the leaves, then the offset table, then the 32-byte trailer.
 * Texts are shared through a map, bools through two cached references, and numbers through a lossy
 * 4096-slot table. Every add must come before the single call to `finish`, and the Format helpers
 * are also exposed for writers that stream a file themselves.
 */
#include "BinaryPropertyListWriter.h"

#include <bit>
#include <cstring>
#include <limits>

#include "BinaryPropertyList.h"
#include "Utf8.h"

namespace tidlow {
namespace {

// The largest ObjectRef marks a bool not yet written, and newObject stops before handing it out,
// so no real object ever has this index.
constexpr BinaryPropertyListWriter::ObjectRef noObject = std::numeric_limits<BinaryPropertyListWriter::ObjectRef>::max();
constexpr size_t recentNumberSlots = 4096;

// Only for widths 1, 2, 4 or 8, which give 0, 1, 2 or 3: the low nibble of an integer marker and
// of a count's integer marker.
unsigned powerOf(unsigned width) { return static_cast<unsigned>(std::countr_zero(width)); }

void putBigEndian(char* at, uint64_t value, unsigned width) {
    // Writes the low `width` bytes, most significant first; for example 0x1234 with width 2 gives
    // 0x12 then 0x34.
    for (unsigned i = width; i-- > 0;) *at++ = static_cast<char>(value >> (8 * i));
}

using Format = BinaryPropertyListWriter::Format;

unsigned widthFor(uint64_t value) { return Format::widthFor(value); }

void appendBigEndian(std::string& out, uint64_t value, unsigned width) { Format::appendBigEndian(out, value, width); }

void appendMarkerAndCount(std::string& out, uint8_t markerHigh, uint64_t count) {
    Format::appendMarkerAndCount(out, markerHigh, count);
}

/// Appends the UTF-16 units of `utf8`, which must be valid UTF-8.
void appendUtf16(std::string& out, std::string_view utf8) {
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        const uint8_t lead = *p;
        // The number of continuation bytes follows from the lead byte alone; this relies on the
        // input already being valid.
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        // Keeps the lead byte's payload bits: 0x1F for two-byte forms, 0x0F for three and 0x07 for
        // four.
        uint32_t scalar = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int i = 1; i <= extra; ++i) scalar = scalar << 6 | (p[i] & 0x3F);
        p += extra + 1;
        // Above the BMP a surrogate pair is needed; for example U+1F600 becomes 0xF600 after the
        // subtraction, which gives 0xD83D then 0xDE00.
        if (scalar >= 0x10000) {
            scalar -= 0x10000;
            appendBigEndian(out, 0xD800 + (scalar >> 10), 2);
            appendBigEndian(out, 0xDC00 + (scalar & 0x3FF), 2);
        } else {
            appendBigEndian(out, scalar, 2);
        }
    }
}

/// The number of UTF-16 units of `utf8`, which must be valid UTF-8.
uint64_t utf16Length(std::string_view utf8) {
    uint64_t units = 0;
    for (char c : utf8) {
        const auto byte = static_cast<uint8_t>(c);
        // Counts one unit per lead byte and two for a four-byte lead (0xF0 and up), whose scalar
        // needs a surrogate pair; continuation bytes add nothing.
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

} // namespace

// 255 fits 1 byte and 256 needs 2, so a file of 256 objects needs 2-byte references.
unsigned BinaryPropertyListWriter::Format::widthFor(uint64_t value) {
    if (value <= 0xFF) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFFFF) return 4;
    return 8;
}

void BinaryPropertyListWriter::Format::appendBigEndian(std::string& out, uint64_t value, unsigned width) {
    char bytes[8];
    putBigEndian(bytes, value, width);
    out.append(bytes, width);
}

void BinaryPropertyListWriter::Format::appendMarkerAndCount(std::string& out, uint8_t markerHigh, uint64_t count) {
    // Only 0 to 14 fit the low nibble, because 0x0F announces a following integer; for example 300
    // gives markerHigh|0x0F, then 0x11, then 0x01 0x2C.
    if (count < 15) {
        out += static_cast<char>(markerHigh | count);
        return;
    }
    out += static_cast<char>(markerHigh | 0x0F);
    const unsigned width = widthFor(count);
    out += static_cast<char>(0x10 | powerOf(width));
    appendBigEndian(out, count, width);
}

uint64_t BinaryPropertyListWriter::Format::markerAndCountLength(uint64_t count) {
    // Mirrors appendMarkerAndCount: the marker alone, or the marker, the integer marker and the
    // count's width.
    return count < 15 ? 1 : 2 + widthFor(count);
}

void BinaryPropertyListWriter::Format::appendString(std::string& out, std::string_view utf8) {
    bool ascii = true;
    for (char c : utf8) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
    if (ascii) {
        appendMarkerAndCount(out, 0x50, utf8.size());
        out += utf8;
        return;
    }
    // Only non-ASCII text is checked, since bytes below 0x80 are always valid UTF-8.
    if (!isValidUtf8(utf8)) throw PropertyListError("binary property list: text is not valid UTF-8");
    appendMarkerAndCount(out, 0x60, utf16Length(utf8));
    appendUtf16(out, utf8);
}

uint64_t BinaryPropertyListWriter::Format::stringLength(std::string_view utf8) {
    bool ascii = true;
    for (char c : utf8) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
    const uint64_t units = ascii ? utf8.size() : utf16Length(utf8);
    // ASCII text takes one byte per unit and UTF-16 text takes two.
    return markerAndCountLength(units) + (ascii ? units : 2 * units);
}

void BinaryPropertyListWriter::Format::appendTrailer(std::string& out, unsigned offsetWidth, unsigned refWidth,
                                                     uint64_t objectCount, uint64_t root, uint64_t offsetTableOffset) {
    // The first six bytes stay zero, followed by the two widths and three 8-byte big-endian
    // fields.
    char trailer[32] = {};
    trailer[6] = static_cast<char>(offsetWidth);
    trailer[7] = static_cast<char>(refWidth);
    putBigEndian(trailer + 8, objectCount, 8);
    putBigEndian(trailer + 16, root, 8);
    putBigEndian(trailer + 24, offsetTableOffset, 8);
    out.append(trailer, 32);
}

// The slot count must stay 4096, because addNumber takes its index from the hash's top 12 bits.
BinaryPropertyListWriter::BinaryPropertyListWriter() : recentNumbers_(recentNumberSlots) {
    out_ = Format::header;
    boolObjects_[0] = boolObjects_[1] = noObject;
    // Slot 0 would match a zero of any kind: start every slot on a marker that is never written.
    for (auto& slot : recentNumbers_) slot.marker = 0xFF;
}

void BinaryPropertyListWriter::reserve(uint64_t objects, uint64_t references, uint64_t bytes) {
    offsets_.reserve(static_cast<size_t>(objects));
    refs_.reserve(static_cast<size_t>(references));
    out_.reserve(static_cast<size_t>(bytes));
}

BinaryPropertyListWriter::ObjectRef BinaryPropertyListWriter::newObject(uint64_t offset) {
    if (offsets_.size() >= noObject) throw PropertyListError("binary property list: too many objects");
    offsets_.push_back(offset);
    return static_cast<ObjectRef>(offsets_.size() - 1);
}

void BinaryPropertyListWriter::checkRef(ObjectRef ref) const {
    if (ref >= offsets_.size()) throw PropertyListError("binary property list: reference to no object");
}

BinaryPropertyListWriter::ObjectRef BinaryPropertyListWriter::addNumber(uint8_t marker, uint64_t bits, unsigned width) {
    // On a collision the slot is overwritten, so a repeated value may be written twice; it is
    // never wrongly shared, because both the marker and the bits must match.
    const uint64_t hash = (bits ^ (bits >> 29) ^ marker) * 0x9E3779B97F4A7C15ull;
    RecentNumber& slot = recentNumbers_[hash >> 52];  // 12 bits: recentNumberSlots
    if (slot.marker == marker && slot.bits == bits) return slot.object;
    const ObjectRef ref = newObject(out_.size());
    char bytes[9];
    bytes[0] = static_cast<char>(marker);
    putBigEndian(bytes + 1, bits, width);
    out_.append(bytes, 1 + width);
    slot = {bits, marker, ref};
    return ref;
}

BinaryPropertyListWriter::ObjectRef BinaryPropertyListWriter::addBool(bool value) {
    ObjectRef& ref = boolObjects_[value ? 1 : 0];
    if (ref == noObject) {
        // Each bool is written at most once, on first use.
        ref = newObject(out_.size());
        out_ += static_cast<char>(value ? 0x09 : 0x08);
    }
    return ref;
}

BinaryPropertyListWriter::ObjectRef BinaryPropertyListWriter::addInteger(int64_t value) {
    // Negative values take 8 bytes, as the system's writer does; readers take the 8-byte form as signed.
    const unsigned width = value < 0 ? 8 : widthFor(static_cast<uint64_t>(value));
    // For example, 300 gets width 2 and marker 0x11, while -1 gets width 8 and marker 0x13.
    return addNumber(static_cast<uint8_t>(0x10 | powerOf(width)), static_cast<uint64_t>(value), width);
}

BinaryPropertyListWriter::ObjectRef BinaryPropertyListWriter::addReal(double value) {
    // Compares bit patterns, so 0.0 and -0.0 become separate objects, while NaNs with identical
    // bits share one.
    return addNumber(0x23, std::bit_cast<uint64_t>(value), 8);
}

BinaryPropertyListWriter::ObjectRef BinaryPropertyListWriter::addFloat(float value) {
    return addNumber(0x22, std::bit_cast<uint32_t>(value), 4);
}

BinaryPropertyListWriter::ObjectRef BinaryPropertyListWriter::addDate(Date value) {
    // Dates are not shared: each call writes a new 0x33 object holding the 8-byte double.
    const ObjectRef ref = newObject(out_.size());
    out_ += static_cast<char>(0x33);
    appendBigEndian(out_, std::bit_cast<uint64_t>(value.referenceSeconds()), 8);
    return ref;
}

BinaryPropertyListWriter::ObjectRef BinaryPropertyListWriter::addData(std::string_view bytes) {
    const ObjectRef ref = newObject(out_.size());
    appendMarkerAndCount(out_, 0x40, bytes.size());
    out_ += bytes;
    return ref;
}

BinaryPropertyListWriter::ObjectRef BinaryPropertyListWriter::addString(std::string_view utf8) {
    // A text already present returns its first object; it was validated when it was added.
    if (auto found = strings_.find(std::string(utf8)); found != strings_.end()) return found->second;
    // The check comes before newObject, so invalid text throws without leaving an object that has
    // no bytes.
    if (!isValidUtf8(utf8)) throw PropertyListError("binary property list: text is not valid UTF-8");
    const ObjectRef ref = newObject(out_.size());
    Format::appendString(out_, utf8);
    strings_.emplace(utf8, ref);
    return ref;
}

BinaryPropertyListWriter::ObjectRef BinaryPropertyListWriter::addArray(std::span<const ObjectRef> elements) {
    // Elements are checked before the container gets its index, so a container can refer only to
    // earlier objects, never to itself.
    for (ObjectRef e : elements) checkRef(e);
    // The offset stays containerPending until `finish` writes the container's bytes.
    const ObjectRef ref = newObject(containerPending);
    containers_.push_back({ref, 0xA0, elements.size(), refs_.size()});
    refs_.insert(refs_.end(), elements.begin(), elements.end());
    return ref;
}

BinaryPropertyListWriter::ObjectRef BinaryPropertyListWriter::addDictionary(std::span<const ObjectRef> keys,
                                                                            std::span<const ObjectRef> values) {
    if (keys.size() != values.size()) throw PropertyListError("binary property list: keys and values differ in number");
    for (ObjectRef k : keys) checkRef(k);
    for (ObjectRef v : values) checkRef(v);
    const ObjectRef ref = newObject(containerPending);
    // Keys and then values are stored contiguously from firstRef, which is why `finish` writes 2 *
    // count references for a dictionary.
    containers_.push_back({ref, 0xD0, keys.size(), refs_.size()});
    refs_.insert(refs_.end(), keys.begin(), keys.end());
    refs_.insert(refs_.end(), values.begin(), values.end());
    return ref;
}

std::string BinaryPropertyListWriter::finish(ObjectRef root) {
    // out_ and the tables are moved out or released below, so a second call could only produce a
    // broken file.
    if (finished_) throw PropertyListError("binary property list: writer already finished");
    checkRef(root);
    finished_ = true;
    const uint64_t objectCount = offsets_.size();
    // A reference must be able to name every object: 256 objects already need 2 bytes, as readers check.
    const unsigned refWidth = widthFor(objectCount);

    // Containers go after the leaves; their length is known now that the reference width is.
    uint64_t containerBytes = 0;
    for (const PendingContainer& c : containers_) {
        // This is markerAndCountLength minus its marker byte, computed here to size the whole
        // container area before writing it.
        const uint64_t countBytes = c.count < 15 ? 0 : 1 + widthFor(c.count);
        const uint64_t lists = c.markerHigh == 0xD0 ? 2 : 1;
        containerBytes += 1 + countBytes + c.count * lists * refWidth;
    }
    const uint64_t tableOffset = out_.size() + containerBytes;
    // A bound on the largest object offset: the last container starts before tableOffset, and the
    // last leaf starts before out_.size(). For example, 300 leaf bytes and no containers give 299,
    // so offsets take 2 bytes.
    const uint64_t lastOffset = containers_.empty() ? out_.size() - 1 : tableOffset - 1;
    const unsigned offsetWidth = widthFor(lastOffset);
    const uint64_t total = tableOffset + objectCount * offsetWidth + 32;

    const size_t leavesEnd = out_.size();
    // out_ is resized once to its final length so that `at` stays valid while the rest is written
    // in place.
    out_.resize(total);
    char* at = out_.data() + leavesEnd;
    std::string head;
    for (const PendingContainer& c : containers_) {
        // Each container's offset is filled in before the offset table is written below.
        offsets_[c.object] = static_cast<uint64_t>(at - out_.data());
        head.clear();
        appendMarkerAndCount(head, c.markerHigh, c.count);
        std::memcpy(at, head.data(), head.size());
        at += head.size();
        const uint64_t n = c.markerHigh == 0xD0 ? 2 * c.count : c.count;
        const ObjectRef* refs = refs_.data() + c.firstRef;
        // Both branches write the same bytes; the first passes a constant width of 4.
        if (refWidth == 4) {
            for (uint64_t i = 0; i < n; ++i, at += 4) putBigEndian(at, refs[i], 4);
        } else {
            for (uint64_t i = 0; i < n; ++i, at += refWidth) putBigEndian(at, refs[i], refWidth);
        }
    }
    // The table is in object order, so an ObjectRef indexes it directly.
    for (uint64_t offset : offsets_) {
        putBigEndian(at, offset, offsetWidth);
        at += offsetWidth;
    }
    std::string trailer;
    Format::appendTrailer(trailer, offsetWidth, refWidth, objectCount, root, tableOffset);
    std::memcpy(at, trailer.data(), trailer.size());
    // Frees the working tables; `finished_` keeps the spent writer from being used again.
    refs_ = {};
    offsets_ = {};
    return std::move(out_);
}

} // namespace tidlow
