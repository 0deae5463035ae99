#include "FileContents.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tidlow {

std::optional<std::string> readFileContents(const std::filesystem::path& path) {
    // Not blocking: a FIFO put in the file's place must not wait for a writer; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // Sized from the file so that a large file is read in one pass; a file that grows meanwhile is read on.
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t length = 0;
    for (;;) {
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
    bytes.resize(length);
    return bytes;
}

} // namespace tidlow
