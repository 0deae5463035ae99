/*
 * Reads a regular file through one reusable buffer. The unread bytes lie between begin_ and end_,
 * and position_ counts the bytes taken, measured against the size fixed at open. next, and peek
 * followed by advance, consume from the buffer, with fill sliding leftovers to the front and
 * reading more. readAt uses pread and leaves the sequence untouched.
 */
#include "SequentialFileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileContents.h"

namespace tidlow {
namespace {

// Large enough that the reads' system calls cost nothing beside the decoding, small enough to stay in cache.
constexpr size_t blockSize = size_t{1} << 20;

} // namespace

std::optional<SequentialFileReader> SequentialFileReader::open(const std::filesystem::path& path) {
    const std::optional<OpenRegularFile> file = openRegularFile(path);
    if (!file) return std::nullopt;
    return SequentialFileReader(file->fd, file->size);
}

SequentialFileReader::SequentialFileReader(int fd, uint64_t size) : fd_(fd), size_(size) {}

SequentialFileReader::SequentialFileReader(SequentialFileReader&& other) noexcept
    : fd_(other.fd_), size_(other.size_), position_(other.position_), buffer_(std::move(other.buffer_)),
      capacity_(other.capacity_), begin_(other.begin_), end_(other.end_) {
    // Marks the source's descriptor as -1 so that its destructor does not close the file this
    // reader now owns.
    other.fd_ = -1;
}

SequentialFileReader::~SequentialFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool SequentialFileReader::readAt(uint64_t offset, void* out, size_t length) const {
    auto* at = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd_, at + done, length - done, static_cast<off_t>(offset + done));
        // An interrupted call is retried. A result of 0 means the file ended before length bytes,
        // as happens when it shrank.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool SequentialFileReader::fill(size_t length) {
    if (capacity_ < length || !buffer_) {
        // At least one block, so small requests share one allocation. A request larger than a
        // block gets a buffer of exactly its length.
        const size_t capacity = std::max(length, blockSize);
        std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[capacity]);
        if (!bigger) return false;
        // The unread bytes land at the front of the new buffer, so the lines below only need to
        // reset the indices.
        if (end_ > begin_) std::memcpy(bigger.get(), buffer_.get() + begin_, end_ - begin_);
        buffer_ = std::move(bigger);
        capacity_ = capacity;
    } else if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    }
    end_ -= begin_;
    begin_ = 0;
    while (end_ < length) {
        // Reads as much as the buffer holds, not only length bytes, so most later calls are served
        // without a system call.
        const ssize_t n = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        end_ += static_cast<size_t>(n);
    }
    return true;
}

const uint8_t* SequentialFileReader::next(size_t length) {
    // Written as a difference so that a huge length cannot overflow. For example, with size 100,
    // position 90 and length 20, the call returns nullptr before any buffer grows.
    if (length > size_ - position_) return nullptr;
    if (end_ - begin_ < length && !fill(length)) return nullptr;
    const uint8_t* at = buffer_.get() + begin_;
    begin_ += length;
    position_ += length;
    return at;
}

std::span<const uint8_t> SequentialFileReader::peek() {
    if (begin_ == end_ && position_ < size_ && !fill(1)) return {};
    // Never past the size the file was opened with: a file that grew is told by atEnd.
    const size_t length = static_cast<size_t>(std::min<uint64_t>(end_ - begin_, size_ - position_));
    return {buffer_.get() + begin_, length};
}

bool SequentialFileReader::atEnd() {
    if (position_ != size_ || begin_ != end_) return false;
    // Probes one byte past the size the file was opened with. Zero bytes read means the file still
    // ends there. A byte read, or an error, counts as not at the end.
    uint8_t probe;
    for (;;) {
        const ssize_t n = ::read(fd_, &probe, 1);
        if (n < 0 && errno == EINTR) continue;
        return n == 0;
    }
}

} // namespace tidlow
