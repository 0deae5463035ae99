#include "FileDigest.h"

#include <cerrno>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "StreamingDigest.h"

namespace tidlow::FileDigest {
namespace {

constexpr size_t chunkSize = 1 << 20;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);  // an error while closing a file we only read changes nothing
    }
    int get() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void throwSystemError(int code, const char* what, const std::filesystem::path& path) {
    throw std::system_error(code, std::generic_category(), std::string(what) + " " + path.string());
}

} // namespace

std::string sha256(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. It changes nothing for the
    // regular file we go on to read.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) throwSystemError(errno, "cannot open", path);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) throwSystemError(errno, "cannot read the status of", path);
    if (!S_ISREG(status.st_mode))
        throwSystemError(S_ISDIR(status.st_mode) ? EISDIR : EINVAL, "not a regular file:", path);

    // One buffer per thread: the duplicate finder digests on many threads, and a fresh megabyte per file
    // would cost page faults on every call.
    thread_local const std::unique_ptr<std::byte[]> buffer(new std::byte[chunkSize]);
    StreamingDigest digest;
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer.get(), chunkSize);
        if (count < 0) {
            if (errno == EINTR) continue;
            throwSystemError(errno, "cannot read", path);
        }
        if (count == 0) break;
        digest.update(std::span<const std::byte>(buffer.get(), static_cast<size_t>(count)));
    }
    return digest.hex();
}

} // namespace tidlow::FileDigest
