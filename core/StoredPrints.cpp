#include "StoredPrints.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "BinaryPropertyListReader.h"
#include "BinaryPropertyListWriter.h"
#include "FileSnapshot.h"
#include "SequentialFileReader.h"
#include "Utf8.h"

namespace tidlow::StoredPrints {
namespace {

using Format = BinaryPropertyListWriter::Format;
using Entry = Map::value_type;

/// Collects output in a buffer of a megabyte and hands it on whenever it fills.
class Output {
public:
    explicit Output(const ByteSink& sink) : sink_(sink), buffer_(new char[capacity]) {}
    /// Room for `n` more bytes (at most `capacity`), to be filled by the caller.
    char* room(size_t n) {
        if (used_ + n > capacity) flush();
        char* at = buffer_.get() + used_;
        used_ += n;
        return at;
    }
    void append(std::string_view bytes) {
        if (bytes.size() > capacity) {
            flush();
            sink_(bytes);
            written_ += bytes.size();
            return;
        }
        std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    }
    void flush() {
        if (used_ > 0) sink_(std::string_view(buffer_.get(), used_));
        written_ += used_;
        used_ = 0;
    }
    uint64_t position() const { return written_ + used_; }
    static constexpr size_t capacity = 1 << 20;

private:
    const ByteSink& sink_;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
    uint64_t written_ = 0;
};

template <unsigned Width>
void putBigEndian(char* at, uint64_t value) {
    for (unsigned i = 0; i < Width; ++i) at[i] = static_cast<char>(value >> (8 * (Width - 1 - i)));
}

/// Writes `count` consecutive numbers from `first`, each in `Width` bytes: the references of a vector to its
/// elements, or the offsets of its elements.
template <unsigned Width>
void putSequence(Output& out, uint64_t first, uint64_t count, uint64_t step) {
    constexpr uint64_t perPiece = Output::capacity / Width;
    while (count > 0) {
        const uint64_t n = count < perPiece ? count : perPiece;
        char* at = out.room(n * Width);
        for (uint64_t i = 0; i < n; ++i, at += Width) putBigEndian<Width>(at, first + i * step);
        first += n * step;
        count -= n;
    }
}

void putSequence(Output& out, unsigned width, uint64_t first, uint64_t count, uint64_t step) {
    switch (width) {
    case 1: return putSequence<1>(out, first, count, step);
    case 2: return putSequence<2>(out, first, count, step);
    case 4: return putSequence<4>(out, first, count, step);
    default: return putSequence<8>(out, first, count, step);
    }
}

void putFloats(Output& out, const std::vector<float>& values) {
    constexpr size_t perPiece = Output::capacity / 5;
    for (size_t from = 0; from < values.size(); from += perPiece) {
        const size_t n = std::min(perPiece, values.size() - from);
        char* at = out.room(5 * n);
        for (size_t i = 0; i < n; ++i, at += 5) {
            at[0] = static_cast<char>(0x22);
            putBigEndian<4>(at + 1, std::bit_cast<uint32_t>(values[from + i]));
        }
    }
}

// The file is laid out so that every object's index and offset follow from the prints alone, which lets it
// be written front to back without tables in memory:
//   0 "vector", 1 "aspect", then per print: its key, its dictionary, its aspect, its vector array and the
//   vector's numbers; the root dictionary last.
struct Layout {
    uint64_t objectCount = 3;
    unsigned refWidth = 1;
    unsigned offsetWidth = 1;
    uint64_t dictionaryLength = 0;

    uint64_t arrayLength(uint64_t n) const { return Format::markerAndCountLength(n) + n * refWidth; }
};

/// The file is not laid out as `encode` lays it out (another writer, damage, a file changed while read): the
/// general reader decides what it holds.
struct OtherLayout {};

constexpr auto& bigEndian = BinaryPropertyListReader::bigEndian;

/// Reads a file front to back as `encode` lays it out, checking every byte that the general reader would
/// interpret (markers, counts, references, offsets, the trailer) against that layout, so that a file it
/// accepts decodes exactly as `decode` decodes it; anything else throws OtherLayout.
class LaidOutReader {
public:
    explicit LaidOutReader(SequentialFileReader& file) : file_(file) {}

    std::optional<Map> read() {
        uint8_t trailer[32];
        if (file_.size() < Format::header.size() + sizeof trailer || !file_.readAt(file_.size() - sizeof trailer, trailer, sizeof trailer))
            throw OtherLayout{};
        offsetWidth_ = trailer[6];
        refWidth_ = trailer[7];
        const uint64_t objectCount = bigEndian(trailer + 8, 8), root = bigEndian(trailer + 16, 8);
        const uint64_t tableOffset = bigEndian(trailer + 24, 8);
        if (!isWidth(offsetWidth_) || !isWidth(refWidth_) || objectCount < 3 || root != objectCount - 1 ||
            (refWidth_ < 8 && objectCount > (uint64_t{1} << (8 * refWidth_)) - 1))
            throw OtherLayout{};

        expect(Format::header);
        std::string keyObjects;
        Format::appendString(keyObjects, "vector");
        Format::appendString(keyObjects, "aspect");
        expect(keyObjects);

        Map prints;
        std::vector<Shape> shapes;
        uint64_t index = 2;
        while (index < root) {
            const uint64_t keyStart = file_.position();
            std::string key = readKey();
            const uint64_t keyLength = file_.position() - keyStart;
            const uint8_t* dictionary = take(1 + 4 * uint64_t{refWidth_});
            if (dictionary[0] != 0xD2 || ref(dictionary + 1, 0) != 0 || ref(dictionary + 1, 1) != 1 ||
                ref(dictionary + 1, 2) != index + 3 || ref(dictionary + 1, 3) != index + 2)
                throw OtherLayout{};
            const uint8_t* aspect = take(9);
            if (aspect[0] != 0x23) throw OtherLayout{};
            PhotoPrint print;
            print.aspect = std::bit_cast<double>(bigEndian(aspect + 1, 8));
            const uint64_t n = readCount(0xA0);
            if (n > root - index - 4) throw OtherLayout{};
            expectRefs(index + 4, n);
            readFloats(print.vector, n);
            const size_t before = prints.size();
            // Keys come in the map's order, so each goes in at the end.
            prints.emplace_hint(prints.end(), std::move(key), std::move(print));
            if (prints.size() == before) return std::nullopt;  // a repeated key: not a dictionary any writer makes
            shapes.push_back({keyLength, n});
            index += 4 + n;
        }

        if (readCount(0xD0) != shapes.size()) throw OtherLayout{};
        for (uint64_t list = 0; list < 2; ++list) {  // the keys, then the print dictionaries after them
            uint64_t keyIndex = 2;
            for (const Shape& shape : shapes) {
                expectRefs(keyIndex + list, 1);
                keyIndex += 4 + shape.count;
            }
        }
        if (file_.position() != tableOffset) throw OtherLayout{};
        expectOffsets(shapes, tableOffset);
        expect(std::string_view(reinterpret_cast<const char*>(trailer), sizeof trailer));
        if (!file_.atEnd()) throw OtherLayout{};
        return prints;
    }

private:
    struct Shape {
        uint64_t keyLength;
        uint64_t count;  ///< of the vector's numbers
    };

    static bool isWidth(unsigned width) { return width == 1 || width == 2 || width == 4 || width == 8; }

    const uint8_t* take(uint64_t length) {
        const uint8_t* at = length <= file_.size() ? file_.next(static_cast<size_t>(length)) : nullptr;
        if (!at) throw OtherLayout{};
        return at;
    }

    void expect(std::string_view bytes) {
        if (std::memcmp(take(bytes.size()), bytes.data(), bytes.size()) != 0) throw OtherLayout{};
    }

    uint64_t ref(const uint8_t* refs, uint64_t i) const { return bigEndian(refs + i * refWidth_, refWidth_); }

    /// A marker of the given kind and its count.
    uint64_t readCount(uint8_t markerHigh) {
        const uint8_t marker = *take(1);
        if ((marker & 0xF0) != markerHigh) throw OtherLayout{};
        return countAfter(marker);
    }

    /// The count in the marker's low bits, or the integer after it.
    uint64_t countAfter(uint8_t marker) {
        if ((marker & 0x0F) != 0x0F) return marker & 0x0F;
        const uint8_t intMarker = *take(1);
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) throw OtherLayout{};
        const unsigned width = 1u << (intMarker & 0x0F);
        const uint64_t count = bigEndian(take(width), width);
        if (count > file_.size()) throw OtherLayout{};  // more than the file could hold
        return count;
    }

    /// A text object: ASCII, or UTF-16 for a text that is not.
    std::string readKey() {
        const uint8_t marker = *take(1);
        const bool ascii = (marker & 0xF0) == 0x50;
        if (!ascii && (marker & 0xF0) != 0x60) throw OtherLayout{};
        const uint64_t units = countAfter(marker);
        if (ascii) {
            const uint8_t* text = take(units);
            for (uint64_t i = 0; i < units; ++i)
                if (text[i] >= 0x80) throw OtherLayout{};
            return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(units));
        }
        const uint8_t* text = take(2 * units);
        try {
            return BinaryPropertyListReader::utf16Text(text, units);
        } catch (const PropertyListError&) {
            throw OtherLayout{};
        }
    }

    /// `count` references from `first` on, in pieces that fit the reader's block.
    void expectRefs(uint64_t first, uint64_t count) {
        constexpr uint64_t perPiece = 1 << 16;
        while (count > 0) {
            const uint64_t n = std::min(count, perPiece);
            const uint8_t* refs = take(n * refWidth_);
            for (uint64_t i = 0; i < n; ++i)
                if (ref(refs, i) != first + i) throw OtherLayout{};
            first += n;
            count -= n;
        }
    }

    void readFloats(std::vector<float>& out, uint64_t count) {
        constexpr uint64_t perPiece = 1 << 16;
        out.resize(static_cast<size_t>(count));
        for (uint64_t from = 0; from < count; from += perPiece) {
            const uint64_t n = std::min(count - from, perPiece);
            const uint8_t* at = take(5 * n);
            for (uint64_t i = 0; i < n; ++i, at += 5) {
                if (at[0] != 0x22) throw OtherLayout{};
                // Through a double, as the general reader hands every number over.
                const double number = std::bit_cast<float>(static_cast<uint32_t>(bigEndian(at + 1, 4)));
                out[from + i] = static_cast<float>(number);
            }
        }
    }

    /// The offset table: every object at the place the layout gives it.
    void expectOffsets(const std::vector<Shape>& shapes, uint64_t tableOffset) {
        uint64_t offset = Format::header.size();
        auto expectNext = [&](uint64_t length) {
            if (bigEndian(take(offsetWidth_), offsetWidth_) != offset) throw OtherLayout{};
            offset += length;
        };
        expectNext(Format::stringLength("vector"));
        expectNext(Format::stringLength("aspect"));
        for (const Shape& shape : shapes) {
            expectNext(shape.keyLength);
            expectNext(1 + 4 * uint64_t{refWidth_});
            expectNext(9);
            expectNext(Format::markerAndCountLength(shape.count) + shape.count * refWidth_);
            for (uint64_t i = 0; i < shape.count; ++i) expectNext(5);
        }
        expectNext(tableOffset - offset);
    }

    SequentialFileReader& file_;
    unsigned offsetWidth_ = 0;
    unsigned refWidth_ = 0;
};

} // namespace

void encode(const Map& prints, const ByteSink& sink) {
    std::vector<const Entry*> entries;
    entries.reserve(prints.size());
    for (const Entry& entry : prints)
        if (isValidUtf8(entry.first)) entries.push_back(&entry);

    Layout layout;
    for (const Entry* e : entries) layout.objectCount += 4 + e->second.vector.size();
    layout.refWidth = Format::widthFor(layout.objectCount);
    layout.dictionaryLength = 1 + 4 * uint64_t{layout.refWidth};
    const std::string vectorKey = "vector", aspectKey = "aspect";
    uint64_t rootOffset = Format::header.size() + Format::stringLength(vectorKey) + Format::stringLength(aspectKey);
    for (const Entry* e : entries) {
        const uint64_t n = e->second.vector.size();
        rootOffset += Format::stringLength(e->first) + layout.dictionaryLength + 9 + layout.arrayLength(n) + 5 * n;
    }
    layout.offsetWidth = Format::widthFor(rootOffset);
    const uint64_t root = layout.objectCount - 1;

    Output out(sink);
    std::string small;  // one object's bytes at a time, for the objects that are not numbers
    auto appendSmall = [&] {
        out.append(small);
        small.clear();
    };
    small += Format::header;
    Format::appendString(small, vectorKey);
    Format::appendString(small, aspectKey);
    appendSmall();
    uint64_t index = 2;
    for (const Entry* e : entries) {
        const PhotoPrint& print = e->second;
        const uint64_t aspect = index + 2, array = index + 3;
        Format::appendString(small, e->first);
        small += static_cast<char>(0xD2);
        Format::appendBigEndian(small, 0, layout.refWidth);
        Format::appendBigEndian(small, 1, layout.refWidth);
        Format::appendBigEndian(small, array, layout.refWidth);
        Format::appendBigEndian(small, aspect, layout.refWidth);
        small += static_cast<char>(0x23);
        Format::appendBigEndian(small, std::bit_cast<uint64_t>(print.aspect), 8);
        Format::appendMarkerAndCount(small, 0xA0, print.vector.size());
        appendSmall();
        putSequence(out, layout.refWidth, array + 1, print.vector.size(), 1);
        putFloats(out, print.vector);
        index += 4 + print.vector.size();
    }
    if (out.position() != rootOffset) throw PropertyListError("prints file: layout mismatch");
    Format::appendMarkerAndCount(small, 0xD0, entries.size());
    appendSmall();
    for (int list = 0; list < 2; ++list) {  // the keys, then the print dictionaries that follow them
        uint64_t keyIndex = 2;
        for (const Entry* e : entries) {
            putSequence(out, layout.refWidth, keyIndex + list, 1, 1);
            keyIndex += 4 + e->second.vector.size();
        }
    }

    // The offset table, object by object in index order, which is also file order.
    const uint64_t tableOffset = out.position();
    uint64_t offset = Format::header.size();
    auto put = [&](uint64_t length) {
        putSequence(out, layout.offsetWidth, offset, 1, 0);
        offset += length;
    };
    put(Format::stringLength(vectorKey));
    put(Format::stringLength(aspectKey));
    for (const Entry* e : entries) {
        const uint64_t n = e->second.vector.size();
        put(Format::stringLength(e->first));
        put(layout.dictionaryLength);
        put(9);
        put(layout.arrayLength(n));
        putSequence(out, layout.offsetWidth, offset, n, 5);
        offset += 5 * n;
    }
    put(tableOffset - offset);
    Format::appendTrailer(small, layout.offsetWidth, layout.refWidth, layout.objectCount, root, tableOffset);
    appendSmall();
    out.flush();
}

std::string encode(const Map& prints) {
    std::string file;
    encode(prints, [&](std::string_view piece) { file += piece; });
    return file;
}

std::optional<Map> decode(std::string_view bytes) {
    using Kind = BinaryPropertyListReader::Kind;
    try {
        BinaryPropertyListReader reader(bytes);
        const auto entries = reader.dictionary(reader.root());
        Map prints;
        for (uint64_t i = 0; i < entries.size(); ++i) {
            if (reader.kind(entries.key(i)) != Kind::string) return std::nullopt;
            auto [where, added] = prints.try_emplace(reader.string(entries.key(i)));
            if (!added) return std::nullopt;  // a repeated key: not a dictionary any writer makes
            where->second = PhotoPrint::decode(reader, entries.element(i));
        }
        return prints;
    } catch (const PropertyListError&) {
        return std::nullopt;
    }
}

std::optional<Map> readAsLaidOut(const std::filesystem::path& path) {
    auto file = SequentialFileReader::open(path);
    if (!file) return std::nullopt;
    try {
        return LaidOutReader(*file).read();
    } catch (const OtherLayout&) {
        return std::nullopt;
    }
}

std::optional<Map> read(const std::filesystem::path& path) {
    auto file = SequentialFileReader::open(path);
    if (!file) return std::nullopt;
    try {
        return LaidOutReader(*file).read();
    } catch (const OtherLayout&) {
    }
    const auto whole = FileSnapshot::read(path);
    if (!whole) return std::nullopt;
    return decode(whole->bytes());
}

} // namespace tidlow::StoredPrints
