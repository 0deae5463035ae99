/*
 * Reads a regular file into a buffer with zero padding after it, and keeps it only when exactly
 * the size seen at opening was read.
 */
#include "FileSnapshot.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileContents.h"

namespace tidlow {

std::optional<FileSnapshot> FileSnapshot::read(const std::filesystem::path& path) {
    const std::optional<OpenRegularFile> file = openRegularFile(path);
    if (!file) return std::nullopt;
    const int fd = file->fd;
    const size_t size = static_cast<size_t>(file->size);
    // One byte more than the file should hold: reading it tells a file that grew meanwhile.
    std::unique_ptr<char[]> data(new (std::nothrow) char[size + 1 + padding]);
    if (!data) {
        ::close(fd);
        return std::nullopt;
    }
    size_t length = 0;
    // Asks for one byte past the size and stops at end of file or on an error. A file that shrank
    // or grew then fails the check below.
    while (length < size + 1) {
        const ssize_t n = ::read(fd, data.get() + length, size + 1 - length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        length += static_cast<size_t>(n);
    }
    ::close(fd);
    // For example, a 10-byte file that grew reads 11 bytes and is refused.
    if (length != size) return std::nullopt;
    std::memset(data.get() + size, 0, 1 + padding);
    return FileSnapshot(std::move(data), size);
}

} // namespace tidlow
