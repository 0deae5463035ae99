#include "FileTransfer.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TemporaryFile.h"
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

/// Copies the regular file open as `in` (described by `info`) into the fresh, locked temporary and flushes it
/// to disk. Throws std::system_error; the temporary's owner removes it then.
void copyInto(int in, const struct stat& info, const TemporaryFile& temporary, bool keepOwner) {
    const int out = temporary.descriptor();
    if (!copyContent(in, out)) fail(errno, "cannot copy to " + temporary.path().string());
    // Owner, permissions and dates are kept where the target file system allows; a file system without
    // them (FAT on a memory stick) still gets the content.
    if (keepOwner) (void)::fchown(out, info.st_uid, info.st_gid);
    (void)::fchmod(out, info.st_mode & 07777);
    const timespec times[2] = {info.st_atim, info.st_mtim};
    (void)::futimens(out, times);
    if (::fsync(out) != 0) fail(errno, "cannot flush " + temporary.path().string());
}

/// Gives the finished temporary its final name; it stays locked until then, so no sweep takes it.
void publish(TemporaryFile& temporary, const fs::path& to) {
    renameWithoutReplacing(temporary.path(), to);
    temporary.release();
}

} // namespace

void renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    renameWithoutReplacing(AT_FDCWD, from.string(), AT_FDCWD, to.string());
}

void renameWithoutReplacing(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName) {
    if (::renameat2(fromFolder, fromName.c_str(), toFolder, toName.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) fail(errno, "cannot move " + fromName);
    // The file system does not know RENAME_NOREPLACE: a hard link fails on an existing name just the same.
    struct stat info {};
    if (::fstatat(fromFolder, fromName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) fail(errno, "cannot move " + fromName);
    if (!S_ISDIR(info.st_mode)) {
        if (::linkat(fromFolder, fromName.c_str(), toFolder, toName.c_str(), 0) == 0) {
            if (::unlinkat(fromFolder, fromName.c_str(), 0) == 0) return;
            const int error = errno;
            ::unlinkat(toFolder, toName.c_str(), 0);
            fail(error, "cannot move " + fromName);
        }
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) fail(errno, "cannot move " + fromName);
    }
    // Neither is possible here (a folder, or a file system without hard links): check, then rename.
    struct stat existing {};
    if (::fstatat(toFolder, toName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) fail(EEXIST, "cannot move " + fromName);
    if (::renameat(fromFolder, fromName.c_str(), toFolder, toName.c_str()) != 0) fail(errno, "cannot move " + fromName);
}

void moveWithoutReplacing(const fs::path& from, const fs::path& to) {
    moveWithoutReplacing(AT_FDCWD, from.string(), AT_FDCWD, to.string());
}

void moveWithoutReplacing(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName) {
    try {
        renameWithoutReplacing(fromFolder, fromName, toFolder, toName);
        return;
    } catch (const std::system_error& e) {
        if (e.code().value() != EXDEV) throw;
    }
    // The destination as a path, for what is made beside it: through the open folder's own entry, which
    // leads to that folder whatever has been renamed since.
    const fs::path to = toFolder == AT_FDCWD ? fs::path(toName)
                                             : fs::path("/proc/self/fd/" + std::to_string(toFolder)) / toName;
    struct stat info {};
    if (::fstatat(fromFolder, fromName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) fail(errno, "cannot move " + fromName);
    if (S_ISREG(info.st_mode)) {
        const int in = ::openat(fromFolder, fromName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (in < 0) fail(errno, "cannot read " + fromName);
        try {
            TemporaryFile temporary(to.parent_path(), ".tmp");
            copyInto(in, info, temporary, true);
            publish(temporary, to);
        } catch (...) {
            ::close(in);
            throw;
        }
        ::close(in);
    } else if (S_ISLNK(info.st_mode)) {
        std::string target(static_cast<size_t>(info.st_size) + 1, '\0');
        const ssize_t n = ::readlinkat(fromFolder, fromName.c_str(), target.data(), target.size());
        if (n < 0) fail(errno, "cannot read " + fromName);
        target.resize(static_cast<size_t>(n));
        const fs::path temporary = temporaryBeside(to);
        if (::symlink(target.c_str(), temporary.c_str()) != 0) fail(errno, "cannot create " + temporary.string());
        try {
            renameWithoutReplacing(temporary, to);
        } catch (...) {
            ::unlink(temporary.c_str());
            throw;
        }
    } else {
        fail(EXDEV, "cannot move " + fromName);
    }
    if (::unlinkat(fromFolder, fromName.c_str(), 0) != 0) {
        // The original cannot go (its folder is read-only): undo the copy so the file is in one place only.
        const int error = errno;
        ::unlink(to.c_str());
        fail(error, "cannot remove " + fromName);
    }
}

void copyWithoutReplacing(const fs::path& from, const fs::path& to) {
    // The source may have become something else since it was listed: a link is not followed (it could lead
    // to a device), and opening never waits (a FIFO would wait for a writer forever).
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (in < 0) fail(errno, "cannot read " + from.string());
    try {
        copyWithoutReplacing(in, to);
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
}

void copyWithoutReplacing(int from, const fs::path& to) {
    struct stat info {};
    if (::fstat(from, &info) != 0) fail(errno, "cannot read " + to.filename().string());
    if (S_ISDIR(info.st_mode)) fail(EISDIR, "cannot copy to " + to.string());
    // A device or FIFO has no end a copy could reach: only a regular file is copied.
    if (!S_ISREG(info.st_mode)) fail(EINVAL, "cannot copy to " + to.string() + ": not a regular file");
    TemporaryFile temporary(to.parent_path(), ".tmp");
    copyInto(from, info, temporary, false);
    publish(temporary, to);
}

} // namespace tidlow::FileTransfer
