#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace tidlow {

/// What compressing one file in place gives: the file was replaced by its smaller copy, or left as it was.
/// Compared by case and payload.
struct CompressionOutcome {
    struct Replaced {
        int64_t bytesSaved;  ///< the original's size as scanned minus the new file's size
        std::optional<std::filesystem::path> originalInTrash;  ///< where the original went, when reported
        bool operator==(const Replaced&) const = default;
    };
    struct Skipped {
        std::string reason;  ///< a short text for the user
        bool operator==(const Skipped&) const = default;
    };

    std::variant<Replaced, Skipped> value;

    static CompressionOutcome replaced(int64_t bytesSaved, std::optional<std::filesystem::path> originalInTrash) {
        return {Replaced{bytesSaved, std::move(originalInTrash)}};
    }
    static CompressionOutcome skipped(std::string reason) { return {Skipped{std::move(reason)}}; }

    /// The payload of the case, or null for the other case.
    const Replaced* asReplaced() const { return std::get_if<Replaced>(&value); }
    const Skipped* asSkipped() const { return std::get_if<Skipped>(&value); }

    bool operator==(const CompressionOutcome&) const = default;
};

} // namespace tidlow
