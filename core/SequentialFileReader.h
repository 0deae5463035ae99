#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

namespace tidlow {

/// A regular file read front to back through one buffer that is reused, so that a large file can be decoded
/// as it is read without a copy of it in memory: fresh memory is what a large read costs most, and a file read
/// (unlike one mapped) that another program truncates meanwhile only makes the reading fail.
class SequentialFileReader {
public:
    /// Nothing when the file cannot be opened or is not a regular file (a FIFO is never waited on).
    static std::optional<SequentialFileReader> open(const std::filesystem::path& path);

    SequentialFileReader(SequentialFileReader&& other) noexcept;
    SequentialFileReader& operator=(SequentialFileReader&&) = delete;
    ~SequentialFileReader();

    /// The size when the file was opened.
    uint64_t size() const { return size_; }
    /// Bytes taken by `next` so far.
    uint64_t position() const { return position_; }

    /// Reads `length` bytes at `offset` into `out`, apart from the sequence (a trailer); false when the file
    /// holds fewer.
    bool readAt(uint64_t offset, void* out, size_t length) const;
    /// The next `length` bytes, valid until the next call; nullptr when the file ends before them (it shrank)
    /// or when they lie past the size it was opened with, so a damaged count never makes a large buffer.
    const uint8_t* next(size_t length);
    /// The bytes read ahead and not yet taken, reading the next block when there are none: for text whose
    /// tokens have no length up front. Empty at the end of the file. Valid until the next call.
    std::span<const uint8_t> peek();
    /// Takes `length` bytes of those `peek` gave.
    void advance(size_t length) {
        begin_ += length;
        position_ += length;
    }
    /// Whether every byte was taken and the file holds none past them (it did not grow).
    bool atEnd();

private:
    SequentialFileReader(int fd, uint64_t size);
    /// Moves the unread bytes to the front and reads until at least `length` are buffered.
    bool fill(size_t length);

    int fd_ = -1;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t capacity_ = 0;
    size_t begin_ = 0;  ///< first unread byte of the buffer
    size_t end_ = 0;    ///< one past the last byte read into it
};

} // namespace tidlow
