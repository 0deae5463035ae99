#include "StoredPrints.h"

#include <vector>

#include "BinaryPropertyListReader.h"
#include "BinaryPropertyListWriter.h"
#include "Utf8.h"

namespace tidlow::StoredPrints {

std::string encode(const Map& prints) {
    BinaryPropertyListWriter writer;
    // A print file with 768-element vectors runs to a gigabyte at 100,000 photos: size everything up front.
    uint64_t objects = 4, references = 2 * prints.size(), bytes = 64;
    for (const auto& [key, print] : prints) {
        const uint64_t n = print.vector.size();
        objects += 4 + n;
        references += 4 + n;
        bytes += 2 * key.size() + 10 + 9 + 5 * n + 17 + 10 + 4 * n + 8 * (4 + n) + 16;
    }
    writer.reserve(objects, references, bytes);
    std::vector<BinaryPropertyListWriter::ObjectRef> keys, values;
    keys.reserve(prints.size());
    values.reserve(prints.size());
    for (const auto& [key, print] : prints) {
        if (!isValidUtf8(key)) continue;
        keys.push_back(writer.addString(key));
        values.push_back(print.encode(writer));
    }
    return writer.finish(writer.addDictionary(keys, values));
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
