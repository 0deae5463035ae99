#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

#include "PropertyListValue.h"

namespace tidlow {

/// A binary property list that cannot be read, or a value that cannot be written as one.
struct PropertyListError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// The binary property-list format ("bplist00") as every property-list reader and writer understands it.
namespace BinaryPropertyList {

/// How deep containers may nest in a file that `decode` accepts.
inline constexpr int maximumDepth = 128;

/// Writes `value` in the binary format. Equal texts and equal numbers are written once and shared.
/// Throws PropertyListError for a text that is not valid UTF-8.
std::string encode(const PropertyListValue& value);

/// Reads a whole file in the binary format. Safe on any input: a malformed, truncated or hostile file
/// (references out of range, cycles, nesting deeper than `maximumDepth`, counts larger than the file, keys
/// that are not texts or appear twice, object kinds that a value cannot hold) throws PropertyListError.
PropertyListValue decode(std::string_view bytes);

} // namespace BinaryPropertyList
} // namespace tidlow
