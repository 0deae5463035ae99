#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tidlow {

/// The failures of the compressor. It carries a value, never a text meant for the user; what() names the
/// case for the log.
class CompressionError : public std::runtime_error {
public:
    enum class Kind { unsupportedFormat, unreadable, exportFailed, animated };

    /// A file-name extension that cannot be compressed (photos: lower-cased; videos: as written).
    static CompressionError unsupportedFormat(std::string extension);
    /// A source that yielded no picture or no video track.
    static CompressionError unreadable(std::filesystem::path file);
    /// The encoder or exporter failed; `message` says how.
    static CompressionError exportFailed(std::string message);
    /// A picture of more than one frame (an animated GIF, WebP or PNG, whatever its name says): a still copy
    /// would lose all but one frame.
    static CompressionError animated(std::filesystem::path file);

    Kind kind() const { return kind_; }
    /// The extension of `unsupportedFormat`, or the message of `exportFailed`; empty for `unreadable`.
    const std::string& text() const { return text_; }
    /// The source of `unreadable` or `animated`; empty for the other cases.
    const std::filesystem::path& file() const { return file_; }

    bool operator==(const CompressionError& other) const {
        return kind_ == other.kind_ && text_ == other.text_ && file_ == other.file_;
    }

private:
    CompressionError(Kind kind, std::string text, std::filesystem::path file, const std::string& description);

    Kind kind_;
    std::string text_;
    std::filesystem::path file_;
};

} // namespace tidlow
