/*
 * Converts between a PropertyListValue tree and the binary format. Encoding walks the tree depth
 * first. Each child is added to BinaryPropertyListWriter before its container, so the container
 * can be given the children's references, and the writer then finishes with the root's reference.
 * Decoding builds a BinaryPropertyListReader over the bytes and rebuilds the tree from its root.
 * It rejects cycles, deep nesting, and keys that are not texts or that repeat, with
 * PropertyListError.
 */
#include "BinaryPropertyList.h"

#include <algorithm>
#include <unordered_set>

#include "BinaryPropertyListReader.h"
#include "BinaryPropertyListWriter.h"

namespace tidlow {

namespace BinaryPropertyList {
namespace {

using Ref = BinaryPropertyListWriter::ObjectRef;

// Returns the writer's reference for value. The kind tests run in turn, and a value that matches
// none of the earlier kinds is written as a dictionary.
Ref add(BinaryPropertyListWriter& writer, const PropertyListValue& value) {
    if (value.isBool()) return writer.addBool(value.boolValue());
    if (value.isInteger()) return writer.addInteger(value.integerValue());
    if (value.isReal()) {
        const auto real = value.realValue();
        // The singlePrecision flag picks the 4-byte float form, so a real read as single precision
        // is written back the same way.
        return real.singlePrecision ? writer.addFloat(static_cast<float>(real.value)) : writer.addReal(real.value);
    }
    if (value.isString()) return writer.addString(value.stringValue());
    if (value.isData()) {
        const auto& data = value.dataValue();
        return writer.addData({reinterpret_cast<const char*>(data.data()), data.size()});
    }
    if (value.isDate()) return writer.addDate(value.dateValue());
    if (value.isArray()) {
        std::vector<Ref> elements;
        elements.reserve(value.arrayValue().size());
        for (const auto& element : value.arrayValue()) elements.push_back(add(writer, element));
        return writer.addArray(elements);
    }
    std::vector<Ref> keys, values;
    keys.reserve(value.dictionaryValue().size());
    values.reserve(value.dictionaryValue().size());
    // Keys and values are added in the dictionary's order, giving two parallel reference lists of
    // equal length.
    for (const auto& [key, element] : value.dictionaryValue()) {
        keys.push_back(writer.addString(key));
        values.push_back(add(writer, element));
    }
    return writer.addDictionary(keys, values);
}

class TreeReader {
public:
    explicit TreeReader(std::string_view bytes) : reader_(bytes) {}

    PropertyListValue read() { return value(reader_.root()); }

private:
    using Kind = BinaryPropertyListReader::Kind;
    using ObjectRef = BinaryPropertyListReader::ObjectRef;

    // Dispatches on the reader's kind of the object. Arrays and dictionaries go through container
    // for the depth and cycle checks; any other kind throws.
    PropertyListValue value(ObjectRef ref) {
        switch (reader_.kind(ref)) {
        case Kind::boolean: return reader_.boolean(ref);
        case Kind::integer: return reader_.integer(ref);
        case Kind::real: {
            bool single = false;
            const double v = reader_.real(ref, &single);
            return PropertyListValue::Real{v, single};
        }
        case Kind::date: return reader_.date(ref);
        case Kind::data: {
            const auto bytes = reader_.data(ref);
            return PropertyListValue::Data(bytes.begin(), bytes.end());
        }
        case Kind::string: return reader_.string(ref);
        case Kind::array:
        case Kind::dictionary: return container(ref);
        case Kind::unsupported: break;
        }
        throw PropertyListError("binary property list: unsupported object kind");
    }

    PropertyListValue container(ObjectRef ref) {
        // path_ holds only the containers enclosing this one, so its size is the depth: 128 nested
        // containers are read, and the 129th throws.
        if (path_.size() >= static_cast<size_t>(maximumDepth))
            throw PropertyListError("binary property list: containers nested too deeply");
        // A ref already on the path means a container reaches itself. A container shared by two
        // siblings is never on the path, so it is read again for each use.
        if (std::find(path_.begin(), path_.end(), ref) != path_.end())
            throw PropertyListError("binary property list: a container contains itself");
        path_.push_back(ref);
        PropertyListValue result;
        if (reader_.kind(ref) == Kind::array) {
            const auto c = reader_.array(ref);
            PropertyListValue::Array elements;
            elements.reserve(static_cast<size_t>(c.size()));
            for (uint64_t i = 0; i < c.size(); ++i) elements.push_back(value(c.element(i)));
            result = std::move(elements);
        } else {
            const auto c = reader_.dictionary(ref);
            PropertyListValue::Dictionary entries;
            entries.reserve(static_cast<size_t>(c.size()));
            // Keys are compared as decoded text, so two distinct key objects with the same text
            // still count as a repeat.
            std::unordered_set<std::string> seen;
            for (uint64_t i = 0; i < c.size(); ++i) {
                if (reader_.kind(c.key(i)) != Kind::string)
                    throw PropertyListError("binary property list: a dictionary key is not a text");
                std::string key = reader_.string(c.key(i));
                if (!seen.insert(key).second) throw PropertyListError("binary property list: repeated dictionary key");
                entries.emplace_back(std::move(key), value(c.element(i)));
            }
            result = std::move(entries);
        }
        // Popped only on success; after a throw the TreeReader is not used again.
        path_.pop_back();
        return result;
    }

    BinaryPropertyListReader reader_;
    std::vector<ObjectRef> path_;   ///< containers being read, outermost first
};

} // namespace

std::string encode(const PropertyListValue& value) {
    BinaryPropertyListWriter writer;
    const Ref root = add(writer, value);
    return writer.finish(root);
}

// The reader's constructor checks the header and trailer before any object is read.
PropertyListValue decode(std::string_view bytes) { return TreeReader(bytes).read(); }

} // namespace BinaryPropertyList
} // namespace tidlow
