#include "Trash.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileTransfer.h"
#include "Utf8.h"

namespace tidlow {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view infoSuffix = ".trashinfo";

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

fs::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_dir;
    fail(ENOENT, "no home folder");
}

} // namespace

fs::path homeTrashFolder() {
    // The base directory specification says a relative XDG_DATA_HOME is invalid and must be ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') return fs::path(data) / "Trash";
    return homeFolder() / ".local" / "share" / "Trash";
}

bool isVolumeTrashName(std::string_view name) {
    if (name == ".Trash" || name == ".Trashes") return true;
    constexpr std::string_view prefix = ".Trash-";
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
    return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

/// The device of the nearest existing folder on the way to `path` (the home trash may not exist yet).
dev_t deviceOfNearest(fs::path path) {
    for (;;) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) return info.st_dev;
        if (path == path.parent_path()) return 0;
        path = path.parent_path();
    }
}

bool isFolder(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

/// A folder that is ours and not a symbolic link: nobody else can redirect what we put into it.
bool isOwnRealFolder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

/// mkdir with mode 0700 where the folder is missing; false (errno set) when it cannot be made.
bool makeFolder(const fs::path& path) { return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

fs::path prepareHomeTrash(const fs::path& trash) {
    // Every missing folder on the way gets mode 0700, as the base directory specification asks.
    fs::path partial;
    for (const fs::path& part : trash) {
        partial /= part;
        if (!makeFolder(partial)) fail(errno, "cannot create " + partial.string());
    }
    for (const char* sub : {"files", "info"})
        if (!makeFolder(trash / sub)) fail(errno, "cannot create " + (trash / sub).string());
    for (const fs::path& folder : {trash, trash / "files", trash / "info"})
        if (!isFolder(folder)) fail(ENOTDIR, "cannot use " + folder.string());
    return trash;
}

/// Makes (when missing) a trash folder of a volume with its files/ and info/, all ours and real folders.
bool prepareVolumeTrash(const fs::path& trash) {
    if (!makeFolder(trash) || !isOwnRealFolder(trash)) return false;
    for (const char* sub : {"files", "info"})
        if (!makeFolder(trash / sub) || !isOwnRealFolder(trash / sub)) return false;
    return true;
}

/// The top folder of the file system that holds `folder`: climb while the device stays the same.
std::optional<fs::path> topFolderOf(const fs::path& folder) {
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real) return std::nullopt;
    fs::path current = real;
    std::free(real);
    struct stat info {};
    if (::stat(current.c_str(), &info) != 0) return std::nullopt;
    const dev_t device = info.st_dev;
    while (current != current.parent_path()) {
        const fs::path up = current.parent_path();
        if (::stat(up.c_str(), &info) != 0 || info.st_dev != device) break;
        current = up;
    }
    return current;
}

/// The trash of the volume that holds `folder`, or nothing when neither of its two forms can be used.
std::optional<fs::path> volumeTrashFor(const fs::path& folder) {
    const auto top = topFolderOf(folder);
    if (!top) return std::nullopt;
    const std::string uid = std::to_string(::getuid());
    // An administrator's shared $topdir/.Trash counts only when it cannot be a trap: a real folder with the
    // sticky bit, so that users cannot remove or replace each other's $uid folders.
    struct stat shared {};
    if (::lstat((*top / ".Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        const fs::path trash = *top / ".Trash" / uid;
        if (prepareVolumeTrash(trash)) return trash;
    }
    const fs::path trash = *top / (".Trash-" + uid);
    if (prepareVolumeTrash(trash)) return trash;
    return std::nullopt;
}

std::string percentEncoded(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == '~' || c == '/';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

std::string localDeletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

/// The name of the `number`th try (1, 2, ...) for `name` in the Trash: the name itself, then "stem.N.ext",
/// shortened at the end of its stem to at most `limit` bytes.
std::string trashName(const std::string& name, int number, size_t limit) {
    const std::string counter = number > 1 ? "." + std::to_string(number) : "";
    std::string stem = name;
    std::string extension;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    if (stem.size() + counter.size() + extension.size() <= limit) return stem + counter + extension;
    // Too long: keep the extension (so the type still shows) unless it would leave no room for the stem.
    if (counter.size() + extension.size() > limit / 2) {
        stem = name;
        extension.clear();
    }
    return cutToBytes(stem, limit - counter.size() - extension.size()) + counter + extension;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

/// Claims a free name in `trash` by creating its .trashinfo (O_EXCL, so two trashers never share a name),
/// then moves the file (`name` in `folderFd`, at `path`) under that name; a name taken in files/ (a file
/// without its info) is passed over.
fs::path moveInto(const fs::path& trash, int folderFd, const std::string& fileName, const fs::path& path) {
    const std::string name = path.filename().string();
    const long nameMax = ::pathconf((trash / "info").c_str(), _PC_NAME_MAX);
    const size_t limit = (nameMax > 0 ? static_cast<size_t>(nameMax) : 255) - infoSuffix.size();
    const std::string contents =
        "[Trash Info]\nPath=" + percentEncoded(path.string()) + "\nDeletionDate=" + localDeletionDate() + "\n";
    for (int number = 1;; ++number) {
        const std::string candidate = trashName(name, number, limit);
        const fs::path info = trash / "info" / (candidate + std::string(infoSuffix));
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            fail(errno, "cannot create " + info.string());
        }
        bool written = writeAll(fd, contents);
        int error = errno;
        if (::close(fd) != 0 && written) {
            written = false;
            error = errno;
        }
        if (!written) {
            ::unlink(info.c_str());
            fail(error, "cannot write " + info.string());
        }
        const fs::path target = trash / "files" / candidate;
        try {
            FileTransfer::moveWithoutReplacing(folderFd, fileName, AT_FDCWD, target.string());
            return target;
        } catch (const std::system_error& e) {
            ::unlink(info.c_str());
            if (e.code().value() != EEXIST) throw;
        }
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi << 4 | lo));
        i += 2;
    }
    return out;
}

/// The Path= of a .trashinfo file, decoded; nothing when the file cannot be read or names no path.
std::optional<std::string> originalPathIn(const fs::path& infoFile) {
    // Opened as any file of others is: without waiting on a FIFO, without following a link.
    const int fd = ::open(infoFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::string text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size < 64 * 1024) {
        text.resize(static_cast<size_t>(info.st_size));
        const ssize_t n = ::read(fd, text.data(), text.size());
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    ::close(fd);
    bool inGroup = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with('[')) inGroup = line == "[Trash Info]";
        else if (inGroup && line.starts_with("Path=")) return percentDecoded(line.substr(5));
    }
    return std::nullopt;
}

/// A path's text without trailing slashes, for comparing two spellings of one path.
std::string plainText(const fs::path& path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

} // namespace

fs::path moveToTrash(const fs::path& given) {
    std::string text = fs::absolute(given).string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return moveToTrash(AT_FDCWD, text, text);
}

fs::path moveToTrash(int folderFd, const std::string& fileName, const fs::path& given) {
    std::string text = fs::absolute(given).string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const fs::path path = text;
    const fs::path name = path.filename();
    if (given.empty() || name.empty() || name == "." || name == ".." || fileName.empty())
        fail(EINVAL, "cannot move " + text + " to the Trash");
    struct stat info {};
    if (::fstatat(folderFd, fileName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        fail(errno, "cannot move " + text + " to the Trash");
    const fs::path home = homeTrashFolder();
    if (info.st_dev != deviceOfNearest(home)) {
        const fs::path folder =
            folderFd == AT_FDCWD ? path.parent_path() : fs::path("/proc/self/fd/" + std::to_string(folderFd));
        if (const auto trash = volumeTrashFor(folder)) return moveInto(*trash, folderFd, fileName, path);
        // No trash can be made on that volume (read-only top folder, not ours): the home trash takes the file
        // by copying, as the freedesktop.org Trash specification allows.
    }
    return moveInto(prepareHomeTrash(home), folderFd, fileName, path);
}

bool isTrashEntryOf(const fs::path& trashPath, const fs::path& originalPath) {
    struct stat info {};
    const fs::path files = trashPath.parent_path();
    if (::lstat(trashPath.c_str(), &info) != 0 || files.filename() != "files") return false;
    const fs::path trash = files.parent_path();
    const auto recorded = originalPathIn(trash / "info" / (trashPath.filename().string() + std::string(infoSuffix)));
    if (!recorded) return false;
    fs::path path = *recorded;
    if (path.is_relative()) {
        // Only a volume's trash may name paths relative to the volume's top folder.
        if (isVolumeTrashName(trash.filename().string())) path = trash.parent_path() / path;
        else if (trash.parent_path().filename() == ".Trash") path = trash.parent_path().parent_path() / path;
        else return false;
    }
    return plainText(path) == plainText(originalPath);
}

void restoreFromTrash(const fs::path& trashPath, const fs::path& originalPath) {
    restoreFromTrash(trashPath, AT_FDCWD, originalPath.string());
}

void restoreFromTrash(const fs::path& trashPath, int folderFd, const std::string& name) {
    FileTransfer::moveWithoutReplacing(AT_FDCWD, trashPath.string(), folderFd, name);
    const fs::path files = trashPath.parent_path();
    if (files.filename() == "files") {
        const fs::path info = files.parent_path() / "info" / (trashPath.filename().string() + std::string(infoSuffix));
        // The file is back; an info file that cannot be removed only leaves a stale line in the Trash.
        ::unlink(info.c_str());
    }
}

} // namespace tidlow
