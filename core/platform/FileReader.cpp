/*
 * Opens a path read-only without waiting and keeps the descriptor only when it names a regular
 * file, turning each failure into a std::system_error; read then fills a caller's buffer by
 * repeated reads until it is full or the file ends.
 */
#include "FileReader.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tidlow {
namespace {

[[noreturn]] void throwSystemError(int code, const char* what, const std::filesystem::path& path) {
    throw std::system_error(code, std::generic_category(), std::string(what) + " " + path.string());
}

} // namespace

FileReader::FileReader(const std::filesystem::path& path)
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. It changes nothing for the
    // regular file that is read afterwards.
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {
    if (fd_ < 0) throwSystemError(errno, "cannot open", path);
    struct stat status {};
    // A failed fstat reports its own errno, a folder EISDIR and any other non-regular file EINVAL.
    const int error = ::fstat(fd_, &status) != 0 ? errno
                      : S_ISDIR(status.st_mode)  ? EISDIR
                      : !S_ISREG(status.st_mode) ? EINVAL
                                                 : 0;
    // A throwing constructor runs no destructor, so the descriptor is closed here first.
    if (error != 0) {
        ::close(fd_);
        throwSystemError(error, "cannot read a regular file at", path);
    }
}

FileReader::FileReader(FileReader&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    // The old descriptor goes to the moved-from object, whose destructor closes it.
    std::swap(fd_, other.fd_);
    return *this;
}

FileReader::~FileReader() {
    if (fd_ >= 0) ::close(fd_);
}

size_t FileReader::read(std::span<std::byte> buffer) {
    size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t count = ::read(fd_, buffer.data() + filled, buffer.size() - filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "read");
        }
        // For a 10-byte file read through 4-byte buffers, calls return 4, 4, 2, then 0.
        if (count == 0) break;
        filled += static_cast<size_t>(count);
    }
    return filled;
}

} // namespace tidlow
