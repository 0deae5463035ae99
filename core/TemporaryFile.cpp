#include "TemporaryFile.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Uuid.h"

namespace tidlow {
namespace {

constexpr std::string_view prefix = ".tidlow-";
constexpr size_t uuidLength = 36;

bool isUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

} // namespace

TemporaryFile::TemporaryFile(const std::filesystem::path& folder, std::string_view suffix)
    : path_(folder / (std::string(prefix) + makeUuidString() + std::string(suffix))) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot create " + path_.string());
    // Taken at once: a sweep that meets the file unlocked in between removes it, and the work that follows
    // then fails cleanly on the missing file (never on anything of the user's).
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd_);
        ::unlink(path_.c_str());
        throw std::system_error(error, std::generic_category(), "cannot lock " + path_.string());
    }
}

TemporaryFile::~TemporaryFile() {
    // Removed before the lock goes, so that nobody else ever sees it unlocked.
    if (!released_) ::unlink(path_.c_str());
    ::close(fd_);
}

bool isTemporaryFileName(std::string_view name) {
    if (!name.starts_with(prefix) || name.size() < prefix.size() + uuidLength) return false;
    const std::string_view uuid = name.substr(prefix.size(), uuidLength);
    for (size_t i = 0; i < uuidLength; ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? uuid[i] != '-' : !isUpperHexDigit(uuid[i])) return false;
    }
    const std::string_view rest = name.substr(prefix.size() + uuidLength);
    return rest.empty() || (rest.size() > 1 && rest[0] == '.');
}

bool removeIfAbandoned(const std::filesystem::path& path) {
    if (!isTemporaryFileName(path.filename().string())) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    bool removed = false;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still the file that was opened (not renamed away and replaced meanwhile): nobody holds it.
        struct stat now {};
        if (::lstat(path.c_str(), &now) == 0 && now.st_dev == opened.st_dev && now.st_ino == opened.st_ino)
            removed = ::unlink(path.c_str()) == 0;
    }
    ::close(fd);
    return removed;
}

} // namespace tidlow
