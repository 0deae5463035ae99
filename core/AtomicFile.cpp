/*
 * Replaces a file's content by writing into a uniquely named temporary file in the same folder,
 * flushing it to disk, then renaming it over the target. The string overload wraps its bytes in a
 * one-piece producer. The producer overload streams pieces through a sink that writes straight to
 * the descriptor. Each failure path removes the temporary file before throwing std::system_error.
 */
#include "AtomicFile.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "Uuid.h"

namespace tidlow {
namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    writeFileAtomically(path, [bytes](const ByteSink& sink) { sink(bytes); });
}

void writeFileAtomically(const std::filesystem::path& path, const std::function<void(const ByteSink&)>& produce) {
    const std::filesystem::path temporary =
        path.parent_path() / ("." + path.filename().string() + "." + makeUuidString() + ".tmp");
    // O_EXCL refuses an existing file, so a file of the same name is never overwritten or later
    // unlinked.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) fail(errno, "cannot create " + temporary.string());
    auto abandon = [&](int error, const std::string& what) {
        ::close(fd);
        ::unlink(temporary.c_str());
        fail(error, what);
    };
    bool abandoned = false;
    const ByteSink sink = [&](std::string_view bytes) {
        size_t written = 0;
        // Loops because write may take fewer bytes than asked; a call interrupted with EINTR is
        // retried.
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                abandoned = true;
                abandon(errno, "cannot write " + temporary.string());
            }
            written += static_cast<size_t>(n);
        }
    };
    try {
        produce(sink);
    } catch (...) {
        if (!abandoned) {  // a failed write has closed and removed the temporary file already
            ::close(fd);
            ::unlink(temporary.c_str());
        }
        throw;
    }
    // Flushing before the rename means the target name never points at content that is still only
    // cached.
    if (::fsync(fd) != 0) abandon(errno, "cannot flush " + temporary.string());
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(error, "cannot close " + temporary.string());
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(error, "cannot replace " + path.string());
    }
}

} // namespace tidlow
