#include "FileExporter.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "Log.h"
#include "MediaItem.h"
#include "Utf8.h"
#include "platform/FileTransfer.h"

namespace tidlow::FileExporter {
namespace {

namespace fs = std::filesystem;

constexpr int32_t maxCharacters = 120;
constexpr size_t maxNameBytes = 255;

bool isTrimmed(UChar32 c) { return c == '.' || (c >= 0 && u_isUWhiteSpace(c)); }

/// Characters that cannot stand in a name on every drive a copy may go to: "/" and NUL nowhere, the others
/// not on FAT and exFAT, the file systems of memory sticks and most external drives.
bool isForbiddenInNames(unsigned char c) {
    constexpr std::string_view others = "/\\:*?\"<>|";
    return c < 0x20 || c == 0x7F || others.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string withForbiddenReplaced(std::string_view name) {
    std::string text(name);
    for (char& c : text)
        if (isForbiddenInNames(static_cast<unsigned char>(c))) c = '-';
    return text;
}

/// `text` without the characters that `isTrimmed` names at its end (`fromStart`: at its start too). FAT and
/// exFAT drop a name's trailing dots and spaces, so a name ending in one would not be found again there.
std::string trimmed(const std::string& text, bool fromStart) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (fromStart && begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (!isTrimmed(c)) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (!isTrimmed(c)) break;
        end = previous;
    }
    return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

bool somethingAt(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

/// Cuts `text` after at most `maxCharacters` user-perceived characters and at most `maxNameBytes` bytes,
/// at a character boundary. Each byte that is not part of valid UTF-8 counts as a character of its own
/// and is kept as it is.
std::string firstCharacters(const std::string& text) {
    // The break iterator works on UTF-16; remember where each UTF-16 unit starts in the bytes.
    icu::UnicodeString units;
    std::vector<size_t> byteOffsets;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            c = 0xFFFD;
            i = start + 1;
        }
        units.append(c);
        byteOffsets.resize(static_cast<size_t>(units.length()), static_cast<size_t>(start));
    }
    byteOffsets.push_back(text.size());

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return text.substr(0, maxNameBytes);
    characters->setText(units);
    size_t cut = 0;
    int32_t counted = 0;
    for (int32_t boundary = characters->next(); boundary != icu::BreakIterator::DONE && counted < maxCharacters;
         boundary = characters->next(), ++counted) {
        const size_t offset = byteOffsets[static_cast<size_t>(boundary)];
        if (offset > maxNameBytes) break;
        cut = offset;
    }
    if (cut == 0) {
        // A first character longer than a whole file name: cut between code points instead.
        for (size_t i = 0; i < byteOffsets.size() && byteOffsets[i] <= maxNameBytes; ++i) cut = byteOffsets[i];
    }
    return text.substr(0, cut);
}

} // namespace

std::string safeName(std::string_view name) {
    std::string text(name);
    for (char& c : text)
        if (c == '/' || c == ':') c = '-';
    // Chat names come from other people: every character that cannot stand in a folder name goes, NUL among
    // them (a path cut short at a NUL names the folder above, and finding a free name there never ended).
    text = withForbiddenReplaced(trimmed(text, true));
    if (text.empty()) return "Chat";
    // A cut name may end in a space or a dot again.
    text = trimmed(firstCharacters(text), false);
    return text.empty() ? "Chat" : text;
}

std::string safeFileName(std::string_view name) {
    std::string text = trimmed(withForbiddenReplaced(name), false);
    return text.empty() ? "File" : text;
}

namespace {

/// `name`, else the first "base N.ext" that `taken` does not refuse (see `uniqueURL`).
template <typename Taken>
std::string freeName(const std::string& name, Taken taken) {
    // A NUL would cut the path short at the folder, where something always exists.
    std::string plainName = name;
    std::replace(plainName.begin(), plainName.end(), '\0', '-');
    if (!taken(plainName)) return plainName;
    std::string base = plainName;
    std::string extension;
    // The extension is what follows the last dot, unless that dot starts the name (".profile") or ends it.
    const size_t dot = plainName.rfind('.');
    if (dot != std::string::npos && dot > 0 && dot + 1 < plainName.size()) {
        base = plainName.substr(0, dot);
        extension = "." + plainName.substr(dot + 1);
    }
    for (int64_t number = 2;; ++number) {
        // A name already as long as a file name may be gets its base shortened to make room for the number.
        const std::string counter = " " + std::to_string(number);
        const size_t room = maxNameBytes > counter.size() + extension.size()
                                ? maxNameBytes - counter.size() - extension.size()
                                : 1;
        std::string candidate = cutToBytes(base, room) + counter + extension;
        if (!taken(candidate)) return candidate;
    }
}

} // namespace

fs::path uniqueURL(const std::string& name, const fs::path& folder) {
    return folder / freeName(name, [&](const std::string& candidate) { return somethingAt(folder / candidate); });
}

std::string uniqueName(const std::string& name, int folderFd) {
    return freeName(name, [&](const std::string& candidate) {
        struct stat info {};
        return ::fstatat(folderFd, candidate.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    });
}

Result copy(const std::vector<Job>& jobs, const fs::path& to) {
    Result result;
    for (const Job& job : jobs) {
        const std::string name = fs::path(plainPath(job.source)).filename().string();
        const std::string copyName = safeFileName(name);
        const fs::path target = job.folder ? to / safeName(*job.folder) : to;
        std::error_code error;
        fs::create_directories(target, error);
        if (error) {
            result.failures.push_back(name + ": " + error.message());
            continue;
        }
        const fs::path destination = uniqueURL(copyName, target);
        try {
            FileTransfer::copyWithoutReplacing(job.source, destination);
        } catch (const std::system_error& e) {
            result.failures.push_back(name + ": " + e.code().message());
            continue;
        }
        result.copied += 1;
        struct stat info {};
        if (::stat(destination.c_str(), &info) == 0) result.bytes += info.st_size;
    }
    Logger("export").info("copied {} files, {} failed", result.copied, result.failures.size());
    return result;
}

} // namespace tidlow::FileExporter
