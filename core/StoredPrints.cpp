#include "StoredPrints.h"

#include <bit>
#include <vector>

#include "BinaryPropertyListReader.h"
#include "BinaryPropertyListWriter.h"
#include "Utf8.h"

namespace tidlow::StoredPrints {
namespace {

using Format = BinaryPropertyListWriter::Format;
using Entry = Map::value_type;

/// Collects output and hands it on in pieces of about a megabyte.
class Output {
public:
    explicit Output(const ByteSink& sink) : sink_(sink) { buffer_.reserve(pieceSize + 4096); }
    std::string& buffer() { return buffer_; }
    void flushIfFull() {
        if (buffer_.size() >= pieceSize) flush();
    }
    void flush() {
        if (!buffer_.empty()) sink_(buffer_);
        written_ += buffer_.size();
        buffer_.clear();
    }
    uint64_t position() const { return written_ + buffer_.size(); }

private:
    static constexpr size_t pieceSize = 1 << 20;
    const ByteSink& sink_;
    std::string buffer_;
    uint64_t written_ = 0;
};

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

void appendRef(std::string& out, uint64_t ref, unsigned width) { Format::appendBigEndian(out, ref, width); }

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
    std::string& b = out.buffer();
    b += Format::header;
    Format::appendString(b, vectorKey);
    Format::appendString(b, aspectKey);
    uint64_t index = 2;
    for (const Entry* e : entries) {
        const PhotoPrint& print = e->second;
        const uint64_t aspect = index + 2, array = index + 3;
        Format::appendString(b, e->first);
        b += static_cast<char>(0xD2);
        appendRef(b, 0, layout.refWidth);
        appendRef(b, 1, layout.refWidth);
        appendRef(b, array, layout.refWidth);
        appendRef(b, aspect, layout.refWidth);
        b += static_cast<char>(0x23);
        Format::appendBigEndian(b, std::bit_cast<uint64_t>(print.aspect), 8);
        Format::appendMarkerAndCount(b, 0xA0, print.vector.size());
        for (uint64_t i = 0; i < print.vector.size(); ++i) {
            appendRef(b, array + 1 + i, layout.refWidth);
            out.flushIfFull();
        }
        for (float element : print.vector) {
            char bytes[5] = {static_cast<char>(0x22)};
            const uint32_t bits = std::bit_cast<uint32_t>(element);
            bytes[1] = static_cast<char>(bits >> 24);
            bytes[2] = static_cast<char>(bits >> 16);
            bytes[3] = static_cast<char>(bits >> 8);
            bytes[4] = static_cast<char>(bits);
            b.append(bytes, 5);
            out.flushIfFull();
        }
        index += 4 + print.vector.size();
    }
    if (out.position() != rootOffset) throw PropertyListError("prints file: layout mismatch");
    Format::appendMarkerAndCount(b, 0xD0, entries.size());
    for (uint64_t i = 0, keyIndex = 2; i < entries.size(); keyIndex += 4 + entries[i]->second.vector.size(), ++i) {
        appendRef(b, keyIndex, layout.refWidth);
        out.flushIfFull();
    }
    for (uint64_t i = 0, keyIndex = 2; i < entries.size(); keyIndex += 4 + entries[i]->second.vector.size(), ++i) {
        appendRef(b, keyIndex + 1, layout.refWidth);
        out.flushIfFull();
    }

    // The offset table, object by object in index order, which is also file order.
    const uint64_t tableOffset = out.position();
    uint64_t offset = Format::header.size();
    auto put = [&](uint64_t length) {
        Format::appendBigEndian(b, offset, layout.offsetWidth);
        offset += length;
        out.flushIfFull();
    };
    put(Format::stringLength(vectorKey));
    put(Format::stringLength(aspectKey));
    for (const Entry* e : entries) {
        const uint64_t n = e->second.vector.size();
        put(Format::stringLength(e->first));
        put(layout.dictionaryLength);
        put(9);
        put(layout.arrayLength(n));
        for (uint64_t i = 0; i < n; ++i) put(5);
    }
    put(tableOffset - offset);
    Format::appendTrailer(b, layout.offsetWidth, layout.refWidth, layout.objectCount, root, tableOffset);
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
