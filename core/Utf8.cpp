/*
 * Checks and repairs UTF-8 with one rule, sequenceLength, which accepts a sequence only when its
 * lead byte, continuation bytes and decoded value are all in range. Validation stops at the first
 * rejected byte; repair writes U+FFFD for it and moves on one byte.
 */
#include "Utf8.h"

#include <cstdint>

namespace tidlow {

namespace {

/// The length of the well-formed sequence at `p`, or 0 when there is none.
int sequenceLength(const uint8_t* p, const uint8_t* end) {
    const uint8_t lead = *p;
    if (lead < 0x80) return 1;
    int extra;
    uint32_t scalar;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        scalar = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        scalar = lead & 0x07;
    } else {
        return 0;
    }
    if (end - p <= extra) return 0;
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        scalar = scalar << 6 | (p[i] & 0x3F);
    }
    // Leads C0 and C1 are already excluded, so two-byte overlong forms never get here. This
    // rejects longer overlong forms such as E0 80 80 (value 0), values past U+10FFFF behind F4,
    // and surrogates.
    if ((extra == 2 && scalar < 0x800) || (extra == 3 && (scalar < 0x10000 || scalar > 0x10FFFF)) ||
        (scalar >= 0xD800 && scalar <= 0xDFFF))
        return 0;
    return extra + 1;
}

} // namespace

bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const int length = sequenceLength(p, end);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

std::string makeValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const int length = sequenceLength(p, end);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++p;
        } else {
            out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
            p += length;
        }
    }
    return out;
}

std::string cutToBytes(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    size_t cut = maxBytes;
    // Backs over at most three continuation bytes to the lead of the sequence the cut falls in.
    // For "aé" (61 C3 A9) cut to 2, text[2] is A9, so the cut moves to 1 and "a" is kept.
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
    return std::string(text.substr(0, cut));
}

} // namespace tidlow
