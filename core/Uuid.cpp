/*
 * Makes, reads and writes 16-byte UUIDs. random draws fresh bytes and stamps the version and
 * variant bits, fromString parses the hyphenated form in either case, and string writes it back in
 * upper case.
 */
#include "Uuid.h"

#include <random>

#include <openssl/rand.h>

namespace tidlow {

Uuid Uuid::random() {
    Uuid uuid;
    if (RAND_bytes(uuid.bytes_.data(), static_cast<int>(uuid.bytes_.size())) != 1) {
        // OpenSSL's generator can fail only when it cannot seed; fall back to the C++ device.
        std::random_device device;
        for (auto& b : uuid.bytes_) b = static_cast<uint8_t>(device());
    }
    // Keeps the low four bits and sets the high four to 4, so 0xAB becomes 0x4B. The next line
    // keeps six bits and sets the top two to 10, so 0xFF becomes 0xBF.
    uuid.bytes_[6] = static_cast<uint8_t>((uuid.bytes_[6] & 0x0F) | 0x40);  // version 4
    uuid.bytes_[8] = static_cast<uint8_t>((uuid.bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return uuid;
}

std::optional<Uuid> Uuid::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid uuid;
    size_t byte = 0;
    for (size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        // Hyphens sit only at 8, 13, 18 and 23, so each pair starts on a hex digit and the 32
        // digits fill exactly 16 bytes.
        const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        uuid.bytes_[byte++] = static_cast<uint8_t>(hi << 4 | lo);
        i += 2;
    }
    return uuid;
}

std::string Uuid::string() const {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes_[i] >> 4]);
        out.push_back(digits[bytes_[i] & 0x0F]);
    }
    return out;
}

std::string makeUuidString() { return Uuid::random().string(); }

} // namespace tidlow
