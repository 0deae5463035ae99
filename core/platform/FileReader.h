#pragma once
#include <cstddef>
#include <filesystem>
#include <span>

namespace tidlow {

/// A regular file opened for reading from its start. Opening never waits and refuses anything but a regular
/// file, so a FIFO is not waited on and a device is never read.
class FileReader {
public:
    /// Throws std::system_error when the file cannot be opened or is not a regular file.
    explicit FileReader(const std::filesystem::path& path);
    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&& other) noexcept;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    /// Closes the file; an error while closing a file only read changes nothing and is ignored.
    ~FileReader();

    /// Reads until `buffer` is full or the file ends and returns the number of bytes read: less than the
    /// buffer's size only at the end, 0 once the end is reached. Throws std::system_error when a read fails.
    size_t read(std::span<std::byte> buffer);

private:
    int fd_;
};

} // namespace tidlow
