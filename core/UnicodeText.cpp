/*
 * Works on UTF-8 text by decoding it into an ICU string, where invalid bytes become U+FFFD,
 * walking code points or grapheme-cluster starts, and encoding the chosen range back. Every result
 * passes through that round trip, so each is valid UTF-8.
 */
#include "UnicodeText.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tidlow::UnicodeText {

namespace {

// UnicodeString::fromUTF8 reads each invalid sequence as U+FFFD.
icu::UnicodeString decode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string encode(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

/// Calls `visit(start)` with the start index of each grapheme cluster, in order, until it returns false.
template <typename Visit>
void forEachCharacterStart(const icu::UnicodeString& text, Visit visit) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) {
        // Without break rules, fall back to code points.
        for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
            if (!visit(i)) return;
        return;
    }
    characters->setText(text);
    // The last boundary equals the text's length and marks its end rather than a character start,
    // so the loop stops before it.
    for (int32_t start = characters->first(); start != icu::BreakIterator::DONE && start < text.length();
         start = characters->next())
        if (!visit(start)) return;
}

} // namespace

std::string validUTF8(std::string_view text) { return encode(decode(text)); }

std::string firstCharacters(std::string_view text, size_t count) {
    const icu::UnicodeString decoded = decode(text);
    int32_t end = decoded.length();
    size_t seen = 0;
    forEachCharacterStart(decoded, [&](int32_t start) {
        // The cut falls at the start of character count + 1. With count 2 on "abc" the starts are
        // 0, 1 and 2, and at 2 end becomes 2, giving "ab". Count 0 stops at the first start,
        // giving the empty text, and shorter text leaves end at its full length.
        if (seen == count) {
            end = start;
            return false;
        }
        ++seen;
        return true;
    });
    return encode(icu::UnicodeString(decoded, 0, end));
}

std::string trimmingWhitespace(std::string_view text) {
    const icu::UnicodeString decoded = decode(text);
    int32_t start = 0;
    int32_t end = decoded.length();
    while (start < end && u_isUWhiteSpace(decoded.char32At(start))) start = decoded.moveIndex32(start, 1);
    while (end > start) {
        const int32_t last = decoded.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(decoded.char32At(last))) break;
        end = last;
    }
    return encode(icu::UnicodeString(decoded, start, end - start));
}

bool isAllNumbers(std::string_view text) {
    const icu::UnicodeString decoded = decode(text);
    bool allNumbers = true;
    forEachCharacterStart(decoded, [&](int32_t start) {
        // Only the first code point of each cluster is looked at, and the first one with no
        // numeric type ends the walk with false.
        allNumbers = u_getIntPropertyValue(decoded.char32At(start), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
        return allNumbers;
    });
    return allNumbers;
}

} // namespace tidlow::UnicodeText
