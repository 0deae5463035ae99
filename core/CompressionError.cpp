/*
 * Builds each compressor failure through a named factory that fills the kind, the payload text or
 * file, and the description that `what()` returns. Every factory goes through the one private
 * constructor, so the payload and description always agree with the kind.
 */
#include "CompressionError.h"

namespace tidlow {

CompressionError::CompressionError(Kind kind, std::string text, std::filesystem::path file,
                                   const std::string& description)
    : std::runtime_error(description), kind_(kind), text_(std::move(text)), file_(std::move(file)) {}

CompressionError CompressionError::unsupportedFormat(std::string extension) {
    // For example the extension "heic" gives the description "unsupportedFormat(heic)", and
    // `text()` returns "heic".
    const std::string description = "unsupportedFormat(" + extension + ")";
    return CompressionError(Kind::unsupportedFormat, std::move(extension), {}, description);
}

// The file's name stays out of the description: descriptions reach the log in the clear.
CompressionError CompressionError::unreadable(std::filesystem::path file) {
    return CompressionError(Kind::unreadable, {}, std::move(file), "unreadable");
}

CompressionError CompressionError::animated(std::filesystem::path file) {
    return CompressionError(Kind::animated, {}, std::move(file), "animated");
}

CompressionError CompressionError::exportFailed(std::string message) {
    // The message appears both as `text()` and inside the description, so it reaches the log.
    const std::string description = "exportFailed(" + message + ")";
    return CompressionError(Kind::exportFailed, std::move(message), {}, description);
}

} // namespace tidlow
