/*
 * Opens a path as a regular file without ever blocking and reads its whole content into a string.
 * openRegularFile hands back the open descriptor and the size fstat saw; readFileContents sizes
 * its buffer from that size and closes the descriptor on every return.
 */
#include "FileContents.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tidlow {

std::optional<OpenRegularFile> openRegularFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return OpenRegularFile{fd, static_cast<uint64_t>(info.st_size)};
}

std::optional<std::string> readFileContents(const std::filesystem::path& path) {
    const std::optional<OpenRegularFile> file = openRegularFile(path);
    if (!file) return std::nullopt;
    const int fd = file->fd;
    // Sized from the file so that a large file is read in one pass; a file that grows meanwhile is read on.
    std::string bytes(static_cast<size_t>(file->size), '\0');
    size_t length = 0;
    for (;;) {
        // When the buffer is full it grows by 64 KiB, so reading goes on until read returns 0. An
        // empty file triggers this on the first pass.
        if (length == bytes.size()) bytes.resize(bytes.size() + 65536);
        const ssize_t n = ::read(fd, bytes.data() + length, bytes.size() - length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        length += static_cast<size_t>(n);
    }
    ::close(fd);
    // Drops the unused tail. For example, a 100-byte file fills 100 bytes, grows to 65636, reads 0
    // and comes back as 100 bytes.
    bytes.resize(length);
    return bytes;
}

} // namespace tidlow
