/*
 * Reads the objects of a binary property list in place, without copying the file. The constructor
 * checks the header and the 32-byte trailer, then keeps the reference and offset widths, the
 * object count, the root and the end of the object area. Each accessor finds an object through its
 * reference, checks its marker byte and reads its big-endian payload, passing the span to require
 * first. Malformed content throws PropertyListError through fail. Containers hand out views over
 * their reference lists and draw on one budget that bounds the total work of reading.
 */
#include "BinaryPropertyListReader.h"

#include <bit>
#include <cstring>

namespace tidlow {
namespace {

// The file starts with an 8-byte magic and ends with a 32-byte trailer; adding one object byte,
// the shortest accepted file is 41 bytes.
constexpr uint64_t headerLength = 8;
constexpr uint64_t trailerLength = 32;

// Encodes one scalar as 1 to 4 UTF-8 bytes, chosen by range; for example 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, uint32_t scalar) {
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | scalar >> 6);
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += static_cast<char>(0xE0 | scalar >> 12);
        out += static_cast<char>(0x80 | (scalar >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | scalar >> 18);
        out += static_cast<char>(0x80 | (scalar >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (scalar >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

} // namespace

void BinaryPropertyListReader::fail(const char* what) {
    throw PropertyListError(std::string("binary property list: ") + what);
}

BinaryPropertyListReader::BinaryPropertyListReader(std::string_view bytes)
    : bytes_(reinterpret_cast<const uint8_t*>(bytes.data())) {
    const uint64_t size = bytes.size();
    if (size < headerLength + 1 + trailerLength) fail("file too short");
    if (std::memcmp(bytes_, "bplist00", headerLength) != 0) fail("not a binary property list");
    const uint8_t* trailer = bytes_ + size - trailerLength;
    // The trailer is read as follows: byte 6 is the offset width and byte 7 the reference width.
    // Then come three 8-byte big-endian fields: the object count, the root reference and the
    // offset table's position.
    offsetWidth_ = trailer[6];
    refWidth_ = trailer[7];
    objectCount_ = bigEndian(trailer + 8, 8);
    root_ = bigEndian(trailer + 16, 8);
    const uint64_t tableOffset = bigEndian(trailer + 24, 8);
    if (offsetWidth_ < 1 || offsetWidth_ > 8) fail("bad offset width");
    if (refWidth_ < 1 || refWidth_ > 8) fail("bad reference width");
    if (objectCount_ < 1) fail("no objects");
    // A reference of refWidth_ bytes can name at most 2^(8·width)−1 objects, for example 255 for
    // one byte; width 8 is skipped because that shift would overflow.
    if (refWidth_ < 8 && objectCount_ > (uint64_t{1} << (8 * refWidth_)) - 1)
        fail("references too narrow for the object count");
    if (root_ >= objectCount_) fail("root out of range");
    if (tableOffset < headerLength + 1 || tableOffset > size - trailerLength) fail("offset table out of range");
    // The offset table, objectCount_ entries of offsetWidth_ bytes, must fit between its start and
    // the trailer; dividing instead of multiplying avoids overflow.
    if (objectCount_ > (size - trailerLength - tableOffset) / offsetWidth_) fail("offset table truncated");
    // Objects lie before the offset table, so its start marks the end of the area that text and
    // container payloads are checked against.
    objectsEnd_ = tableOffset;
    // A tree that shares no containers holds at most one reference per byte of the file.
    referenceBudget_ = size;
}

uint64_t BinaryPropertyListReader::readUnsigned(uint64_t offset, unsigned width) const {
    require(offset, width);
    return bigEndian(bytes_ + offset, width);
}

// Returns an object's count and sets payload to where its contents start. A low nibble below 15 is
// the count itself. A nibble of 15 means an integer object of 1, 2, 4 or 8 bytes follows; for
// example 0x5F 0x11 0x01 0x2C gives 300, with payload four bytes past the marker.
uint64_t BinaryPropertyListReader::count(Object object, uint64_t& payload) const {
    payload = object.offset + 1;
    const uint64_t low = object.marker & 0x0F;
    if (low != 0x0F) return low;
    require(payload, 1);
    const uint8_t intMarker = bytes_[payload];
    if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) fail("bad count");
    const unsigned width = 1u << (intMarker & 0x0F);
    const uint64_t value = readUnsigned(payload + 1, width);
    // Counts stay within the signed 64-bit range; narrower widths cannot exceed it.
    if (width == 8 && value > uint64_t{INT64_MAX}) fail("negative count");
    payload += 1 + width;
    return value;
}

BinaryPropertyListReader::Kind BinaryPropertyListReader::kind(ObjectRef ref) const {
    const uint8_t marker = object(ref).marker;
    // The kind comes from the high nibble; in row 0 only 0x08 and 0x09 are accepted, and in row 3
    // only 0x33.
    switch (marker >> 4) {
    case 0x0: return marker == 0x08 || marker == 0x09 ? Kind::boolean : Kind::unsupported;
    case 0x1: return Kind::integer;
    case 0x2: return Kind::real;
    case 0x3: return marker == 0x33 ? Kind::date : Kind::unsupported;
    case 0x4: return Kind::data;
    case 0x5:
    case 0x6: return Kind::string;
    case 0xA: return Kind::array;
    case 0xD: return Kind::dictionary;
    default: return Kind::unsupported;
    }
}

bool BinaryPropertyListReader::boolean(ObjectRef ref) const {
    const uint8_t marker = object(ref).marker;
    if (marker != 0x08 && marker != 0x09) fail("not a Boolean");
    return marker == 0x09;
}

int64_t BinaryPropertyListReader::integer(ObjectRef ref) const {
    const Object o = object(ref);
    if ((o.marker & 0xF0) != 0x10) fail("not an integer");
    const unsigned power = o.marker & 0x0F;
    if (power > 4) fail("bad integer width");
    const unsigned width = 1u << power;
    // Widths up to 8 are read unsigned and then cast, so only an 8-byte value can come out
    // negative.
    if (width <= 8) return static_cast<int64_t>(readUnsigned(o.offset + 1, width));
    // 16 bytes: accepted when the high half only extends the sign of the low half.
    const uint64_t high = readUnsigned(o.offset + 1, 8);
    const uint64_t lowHalf = readUnsigned(o.offset + 9, 8);
    const int64_t value = static_cast<int64_t>(lowHalf);
    // Example: a high half of all ones with a low half of 0xFFFFFFFFFFFFFFFF gives −1; a high half
    // of 0 with the low half's top bit set throws.
    if (high != (value < 0 ? ~uint64_t{0} : 0)) fail("integer does not fit 64 bits");
    return value;
}

double BinaryPropertyListReader::real(ObjectRef ref, bool* singlePrecision) const {
    const Object o = object(ref);
    // 0x22 is a 4-byte float and 0x23 an 8-byte double; singlePrecision may be null when the
    // caller does not need it.
    if (o.marker == 0x22) {
        if (singlePrecision) *singlePrecision = true;
        return std::bit_cast<float>(static_cast<uint32_t>(readUnsigned(o.offset + 1, 4)));
    }
    if (o.marker == 0x23) {
        if (singlePrecision) *singlePrecision = false;
        return std::bit_cast<double>(readUnsigned(o.offset + 1, 8));
    }
    fail("not a real number");
}

double BinaryPropertyListReader::number(ObjectRef ref) const {
    // One lookup for the common case: a prints file holds tens of millions of 4-byte reals.
    const Object o = object(ref);
    if (o.marker == 0x22) {
        require(o.offset + 1, 4);
        const uint8_t* p = bytes_ + o.offset + 1;
        return std::bit_cast<float>(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
    }
    // Integers are widened to double; any other marker goes to real, which throws for anything
    // that is not a real.
    if ((o.marker & 0xF0) == 0x10) return static_cast<double>(integer(ref));
    return real(ref);
}

Date BinaryPropertyListReader::date(ObjectRef ref) const {
    const Object o = object(ref);
    if (o.marker != 0x33) fail("not a date");
    return Date::fromReference(std::bit_cast<double>(readUnsigned(o.offset + 1, 8)));
}

std::string_view BinaryPropertyListReader::data(ObjectRef ref) const {
    const Object o = object(ref);
    if ((o.marker & 0xF0) != 0x40) fail("not data");
    uint64_t payload;
    const uint64_t length = count(o, payload);
    require(payload, length);
    // The view points into the input bytes, so it stays valid only as long as they do.
    return {reinterpret_cast<const char*>(bytes_ + payload), static_cast<size_t>(length)};
}

std::string BinaryPropertyListReader::string(ObjectRef ref) const {
    const Object o = object(ref);
    uint64_t payload;
    if ((o.marker & 0xF0) == 0x50) {
        const uint64_t length = count(o, payload);
        require(payload, length);
        const auto* text = bytes_ + payload;
        for (uint64_t i = 0; i < length; ++i)
            if (text[i] >= 0x80) fail("ASCII text holds a byte above 127");
        return {reinterpret_cast<const char*>(text), static_cast<size_t>(length)};
    }
    if ((o.marker & 0xF0) != 0x60) fail("not a text");
    const uint64_t units = count(o, payload);
    // units is bounded by the object area before it is doubled, so units * 2 cannot overflow.
    if (units > (objectsEnd_ - payload) / 2) fail("text runs past the object area");
    require(payload, units * 2);
    return utf16Text(bytes_ + payload, units);
}

std::string BinaryPropertyListReader::utf16Text(const uint8_t* bytes, uint64_t units) {
    const uint8_t* p = bytes;
    std::string out;
    // units is a lower bound on the UTF-8 length, since each unit yields at least one byte.
    out.reserve(static_cast<size_t>(units));
    for (uint64_t i = 0; i < units; ++i) {
        uint32_t unit = bigEndian(p + 2 * i, 2);
        // A high surrogate must be followed by a low one; for example D83D DE00 combines to
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= units) fail("unpaired surrogate");
            const uint32_t next = bigEndian(p + 2 * (i + 1), 2);
            if (next < 0xDC00 || next > 0xDFFF) fail("unpaired surrogate");
            unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            fail("unpaired surrogate");
        }
        appendUtf8(out, unit);
    }
    return out;
}

BinaryPropertyListReader::Container BinaryPropertyListReader::container(ObjectRef ref, bool isDictionary) {
    const Object o = object(ref);
    if ((o.marker & 0xF0) != (isDictionary ? 0xD0 : 0xA0)) fail(isDictionary ? "not a dictionary" : "not an array");
    uint64_t payload;
    const uint64_t n = count(o, payload);
    const uint64_t lists = isDictionary ? 2 : 1;
    // A dictionary stores n key references followed by n value references, and an array only the n
    // values; both lists must end within the object area.
    if (payload > objectsEnd_ || n > (objectsEnd_ - payload) / refWidth_ / lists) fail("container runs past the object area");
    // Each call spends n references per list from a budget equal to the file's size. Containers
    // reached many times through sharing therefore cannot cost more than an unshared file of that
    // size; for example, a 3-entry dictionary spends 6.
    if (n * lists > referenceBudget_) fail("containers share more references than the file holds");
    referenceBudget_ -= n * lists;
    Container c;
    c.reader_ = this;
    c.count_ = n;
    if (isDictionary) {
        c.keys_ = bytes_ + payload;
        c.values_ = bytes_ + payload + n * refWidth_;
    } else {
        c.values_ = bytes_ + payload;
    }
    return c;
}

BinaryPropertyListReader::Container BinaryPropertyListReader::array(ObjectRef ref) { return container(ref, false); }

BinaryPropertyListReader::Container BinaryPropertyListReader::dictionary(ObjectRef ref) { return container(ref, true); }

} // namespace tidlow
