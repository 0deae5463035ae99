#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tidlow {

/// A regular file open for reading, with its size when opened. The caller closes `fd`.
struct OpenRegularFile {
    int fd;
    uint64_t size;
};

/// Opens the regular file at `path` for reading; nothing when it cannot be opened or is not a regular file.
/// Opening never blocks: a FIFO put in the file's place does not wait for a writer, it is refused.
std::optional<OpenRegularFile> openRegularFile(const std::filesystem::path& path);

/// The whole content of a regular file, or nothing when it cannot be opened or read (missing, unreadable, a
/// folder) or is not a regular file (a FIFO or a device, never waited on).
std::optional<std::string> readFileContents(const std::filesystem::path& path);

} // namespace tidlow
