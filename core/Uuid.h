#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tidlow {

/// A 128-bit UUID. Its text is the standard 36-character upper-case form (8-4-4-4-12 with hyphens).
class Uuid {
public:
    /// A fresh random (version 4) UUID.
    static Uuid random();
    /// Reads the 36-character form in either letter case; nothing for any other text.
    static std::optional<Uuid> fromString(std::string_view text);

    std::string string() const;
    const std::array<uint8_t, 16>& bytes() const { return bytes_; }
    auto operator<=>(const Uuid&) const = default;

private:
    std::array<uint8_t, 16> bytes_{};
};

/// Shorthand for `Uuid::random().string()`.
std::string makeUuidString();

} // namespace tidlow
