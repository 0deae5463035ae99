/*
 * Rebuilds a feature print from a dictionary object read through the binary property-list reader.
 * The kind of every key and value is checked before use, so a damaged prints file ends in
 * PropertyListError and never yields a partial print.
 */
#include "PhotoPrint.h"

#include <cfloat>
#include <cmath>

#include "BinaryPropertyListReader.h"

namespace tidlow {

PhotoPrint PhotoPrint::decode(BinaryPropertyListReader& reader, uint64_t object) {
    using Kind = BinaryPropertyListReader::Kind;
    // Accepts an integer as well as a real, so an aspect coded as a whole number is still read.
    const auto isNumber = [&](uint64_t ref) {
        const Kind kind = reader.kind(ref);
        return kind == Kind::real || kind == Kind::integer;
    };
    const auto entries = reader.dictionary(object);
    PhotoPrint print;
    bool haveVector = false, haveAspect = false;
    for (uint64_t i = 0; i < entries.size(); ++i) {
        // Every key is checked, including those of ignored entries, so one key that is not text
        // anywhere in the dictionary rejects the print.
        if (reader.kind(entries.key(i)) != Kind::string) throw PropertyListError("photo print: a key is not a text");
        const std::string key = reader.string(entries.key(i));
        const uint64_t value = entries.element(i);
        if (key == "aspect") {
            if (!isNumber(value)) throw PropertyListError("photo print: aspect is not a number");
            print.aspect = reader.number(value);
            haveAspect = true;
        } else if (key == "vector") {
            const auto elements = reader.array(value);
            // The count was checked against the file, so this allocation is bounded by the file's size.
            std::vector<float> vector(static_cast<size_t>(elements.size()));
            for (uint64_t j = 0; j < elements.size(); ++j) {
                const uint64_t element = elements.element(j);
                const double number = reader.number(element);  // throws for anything but a number
                // Infinities and NaN pass through unchanged. Only a finite value beyond the float
                // range, such as 1e39, is refused, because converting it to float would be
                // undefined.
                if (std::isfinite(number) && std::fabs(number) > FLT_MAX)
                    throw PropertyListError("photo print: a vector element does not fit a 32-bit float");
                vector[j] = static_cast<float>(number);
            }
            print.vector = std::move(vector);
            haveVector = true;
        }
    }
    // Checked after the loop because the two keys may come in either order among the others.
    if (!haveVector || !haveAspect) throw PropertyListError("photo print: vector or aspect missing");
    return print;
}

} // namespace tidlow
