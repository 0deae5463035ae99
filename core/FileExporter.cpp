#include "FileExporter.h"

#include <memory>
#include <system_error>

#include <sys/stat.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "Log.h"
#include "MediaItem.h"
#include "platform/FileTransfer.h"

namespace tidlow::FileExporter {
namespace {

namespace fs = std::filesystem;

constexpr int32_t maxCharacters = 120;
constexpr size_t maxNameBytes = 255;

bool isTrimmed(UChar32 c) { return c == '.' || (c >= 0 && u_isUWhiteSpace(c)); }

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

    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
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
    if (end == begin) return "Chat";
    return firstCharacters(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

fs::path uniqueURL(const std::string& name, const fs::path& folder) {
    fs::path candidate = folder / name;
    if (!somethingAt(candidate)) return candidate;
    std::string base = name;
    std::string extension;
    // The extension is what follows the last dot, unless that dot starts the name (".profile") or ends it.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) {
        base = name.substr(0, dot);
        extension = name.substr(dot + 1);
    }
    for (int64_t number = 2;; ++number) {
        candidate = folder / (base + " " + std::to_string(number) + (extension.empty() ? "" : "." + extension));
        if (!somethingAt(candidate)) return candidate;
    }
}

Result copy(const std::vector<Job>& jobs, const fs::path& to) {
    Result result;
    for (const Job& job : jobs) {
        const std::string name = fs::path(plainPath(job.source)).filename().string();
        const fs::path target = job.folder ? to / safeName(*job.folder) : to;
        std::error_code error;
        fs::create_directories(target, error);
        if (error) {
            result.failures.push_back(name + ": " + error.message());
            continue;
        }
        const fs::path destination = uniqueURL(name, target);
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
