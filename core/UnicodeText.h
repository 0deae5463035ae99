#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tidlow {

/// Unicode rules on UTF-8 text, by ICU. Text that is not valid UTF-8 (a file name or a database value can hold
/// any bytes) never fails: each invalid sequence is read as one U+FFFD REPLACEMENT CHARACTER.
namespace UnicodeText {

/// The text with every invalid UTF-8 sequence replaced by U+FFFD; valid text comes back unchanged.
std::string validUTF8(std::string_view text);

/// The first `count` user-perceived characters (extended grapheme clusters) of the text, or all of it when it
/// has fewer. Valid UTF-8.
std::string firstCharacters(std::string_view text, size_t count);

/// The text without white space and line breaks (the Unicode White_Space property: spaces of every width,
/// no-break spaces, tabs, line and paragraph separators) at either end. Valid UTF-8.
std::string trimmingWhitespace(std::string_view text);

/// Whether every user-perceived character is a number character: its first code point has a Unicode numeric
/// type (decimal digits of any script, fractions, Roman numerals, ...). True for the empty text.
bool isAllNumbers(std::string_view text);

} // namespace UnicodeText

} // namespace tidlow
