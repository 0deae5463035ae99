#pragma once
#include <string>
#include <string_view>

namespace tidlow {

/// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF). File names
/// on Linux are bytes and need not be; the JSON and property-list files hold only UTF-8.
bool isValidUtf8(std::string_view text);

/// `text` with every byte that is not part of a well-formed sequence replaced by U+FFFD.
std::string makeValidUtf8(std::string_view text);

/// The first `maxBytes` bytes of `text`, cut before a UTF-8 sequence rather than inside it: how a file name is
/// shortened to fit the file system's limit.
std::string cutToBytes(std::string_view text, size_t maxBytes);

} // namespace tidlow
