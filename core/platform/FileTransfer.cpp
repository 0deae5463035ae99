#include "FileTransfer.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Uuid.h"

namespace tidlow::FileTransfer {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

/// A hidden name in `to`'s folder that no one else uses.
fs::path temporaryBeside(const fs::path& to) {
    return to.parent_path() / (".tidlow-" + makeUuidString() + ".tmp");
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

/// Copies everything from `in` to `out`; false with errno set on failure.
bool copyContent(int in, int out) {
    // copy_file_range lets the file system clone or copy on the server side; where it cannot (another file
    // system, an old kernel) nothing has been written yet and a plain read/write loop takes over.
    bool first = true;
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
        if (n == 0) return true;
        if (n > 0) {
            first = false;
            continue;
        }
        if (errno == EINTR) continue;
        if (first && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                      errno == EBADF || errno == EPERM))
            break;
        return false;
    }
    std::vector<char> buffer(size_t{1} << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!writeAll(out, buffer.data(), static_cast<size_t>(n))) return false;
    }
}

/// Copies the regular file open as `in` (described by `info`) to a fresh temporary beside `to` and returns
/// the temporary's path. Nothing is left behind on failure.
fs::path copyToTemporary(int in, const struct stat& info, const fs::path& to, bool keepOwner) {
    const fs::path temporary = temporaryBeside(to);
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) fail(errno, "cannot create " + temporary.string());
    auto abandon = [&](int error, const std::string& what) {
        ::close(out);
        ::unlink(temporary.c_str());
        fail(error, what);
    };
    if (!copyContent(in, out)) abandon(errno, "cannot copy to " + temporary.string());
    // Owner, permissions and dates are kept where the target file system allows; a file system without
    // them (FAT on a memory stick) still gets the content.
    if (keepOwner) (void)::fchown(out, info.st_uid, info.st_gid);
    (void)::fchmod(out, info.st_mode & 07777);
    const timespec times[2] = {info.st_atim, info.st_mtim};
    (void)::futimens(out, times);
    if (::fsync(out) != 0) abandon(errno, "cannot flush " + temporary.string());
    if (::close(out) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(error, "cannot close " + temporary.string());
    }
    return temporary;
}

/// Renames the finished temporary to its final name; removes it when that fails.
void publishTemporary(const fs::path& temporary, const fs::path& to) {
    try {
        renameWithoutReplacing(temporary, to);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

} // namespace

void renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) fail(errno, "cannot move " + from.string());
    // The file system does not know RENAME_NOREPLACE: a hard link fails on an existing name just the same.
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0) fail(errno, "cannot move " + from.string());
    if (!S_ISDIR(info.st_mode)) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            if (::unlink(from.c_str()) == 0) return;
            const int error = errno;
            ::unlink(to.c_str());
            fail(error, "cannot move " + from.string());
        }
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) fail(errno, "cannot move " + from.string());
    }
    // Neither is possible here (a folder, or a file system without hard links): check, then rename.
    struct stat existing {};
    if (::lstat(to.c_str(), &existing) == 0) fail(EEXIST, "cannot move " + from.string());
    if (::rename(from.c_str(), to.c_str()) != 0) fail(errno, "cannot move " + from.string());
}

void moveWithoutReplacing(const fs::path& from, const fs::path& to) {
    try {
        renameWithoutReplacing(from, to);
        return;
    } catch (const std::system_error& e) {
        if (e.code().value() != EXDEV) throw;
    }
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0) fail(errno, "cannot move " + from.string());
    fs::path temporary;
    if (S_ISREG(info.st_mode)) {
        const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (in < 0) fail(errno, "cannot read " + from.string());
        try {
            temporary = copyToTemporary(in, info, to, true);
        } catch (...) {
            ::close(in);
            throw;
        }
        ::close(in);
    } else if (S_ISLNK(info.st_mode)) {
        std::string target(static_cast<size_t>(info.st_size) + 1, '\0');
        const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        if (n < 0) fail(errno, "cannot read " + from.string());
        target.resize(static_cast<size_t>(n));
        temporary = temporaryBeside(to);
        if (::symlink(target.c_str(), temporary.c_str()) != 0) fail(errno, "cannot create " + temporary.string());
    } else {
        fail(EXDEV, "cannot move " + from.string());
    }
    publishTemporary(temporary, to);
    if (::unlink(from.c_str()) != 0) {
        // The original cannot go (its folder is read-only): undo the copy so the file is in one place only.
        const int error = errno;
        ::unlink(to.c_str());
        fail(error, "cannot remove " + from.string());
    }
}

void copyWithoutReplacing(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) fail(errno, "cannot read " + from.string());
    fs::path temporary;
    try {
        struct stat info {};
        if (::fstat(in, &info) != 0) fail(errno, "cannot read " + from.string());
        if (S_ISDIR(info.st_mode)) fail(EISDIR, "cannot copy " + from.string());
        temporary = copyToTemporary(in, info, to, false);
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
    publishTemporary(temporary, to);
}

} // namespace tidlow::FileTransfer
