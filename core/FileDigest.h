#pragma once
#include <filesystem>
#include <string>

namespace tidlow {

/// Digests of files on disk.
namespace FileDigest {

/// The SHA-256 of the whole content of the file at `path`, as 64 lowercase hexadecimal digits (the same text
/// `StreamingDigest::hex` gives for the same bytes). Reads 1 MiB at a time, so memory does not grow with the
/// file. Throws std::system_error when the file cannot be opened or a read fails, and when `path` is not a
/// regular file: a FIFO, socket or device is never read (nor waited on).
std::string sha256(const std::filesystem::path& path);

} // namespace FileDigest
} // namespace tidlow
