#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace tidlow {

/// The whole content of a regular file, read into memory at once and followed by at least `padding` zero
/// bytes that may be read, which is what parsers that read ahead in blocks (simdjson) need. Read rather than
/// mapped: a mapped file that another program truncates kills the reader (SIGBUS) at the first missing page,
/// while a snapshot stays whole, and a file that shrinks while it is read is simply unreadable.
class FileSnapshot {
public:
    static constexpr size_t padding = 64;

    /// The file's content, or nothing when it cannot be opened or read, is not a regular file (a FIFO is
    /// never waited on), or changes its size while it is read.
    static std::optional<FileSnapshot> read(const std::filesystem::path& path);

    std::string_view bytes() const { return {data_.get(), size_}; }

private:
    FileSnapshot(std::unique_ptr<char[]> data, size_t size) : data_(std::move(data)), size_(size) {}
    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
};

} // namespace tidlow
