#include "StoredPrints.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "BinaryPropertyListReader.h"
#include "BinaryPropertyListWriter.h"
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

} // namespace tidlow::StoredPrints
