/*
 * Turns library paths into identifier text and back. encode escapes every byte outside printable
 * ASCII, and each '%' and '#', so the only raw '#' in an asset identifier is the separator before
 * its inode, which assetPlace finds with rfind. Parsing decodes the path and then checks it with
 * isLibraryPath, so a well-formed identifier still names nothing when its path is absolute, hidden
 * or has an empty component. An album identifier is the encoded path alone, and albumPath refuses
 * any '#'.
 */
#include "photos/PicturesIdentifier.h"

#include <charconv>

namespace tidlow::PicturesIdentifier {
namespace {

// Keeps bytes 0x20 to 0x7e other than '%' and '#', and writes any other byte as '%' and two
// upper-case hex digits: the UTF-8 'é' (0xC3 0xA9) becomes "%C3%A9".
std::string encode(std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '%' && c != '#') {
            text += c;
        } else {
            text += '%';
            text += digits[byte >> 4];
            text += digits[byte & 0xf];
        }
    }
    return text;
}

// Accepts either case, so decode also reads lower-case escapes, which encode never writes; -1
// marks a non-digit.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> decode(std::string_view text) {
    std::string path;
    path.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            path += text[i];
            continue;
        }
        // A '%' needs two characters after it: "ab%4" fails here rather than reading past the end.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return path;
}

} // namespace

bool isLibraryPath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    size_t start = 0;
    // Walks the components between slashes; a trailing slash leaves an empty last component, so
    // "a/" and "a//b" are both refused.
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string_view component = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        if (component.empty() || component.front() == '.' || component.find('\0') != component.npos) return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

// "Trip/IMG 1.jpg" with inode 42 gives "Trip/IMG 1.jpg#42", and with no inode "Trip/IMG 1.jpg#";
// the '#' is always written so assetPlace can split on it.
std::string ofAsset(std::string_view relativePath, std::optional<uint64_t> inode) {
    return encode(relativePath) + "#" + (inode ? std::to_string(*inode) : std::string());
}

bool hasStableInodes(int64_t filesystemType) {
    // Their inode numbers are handed out when the kernel reads a file into its cache (FAT, exFAT) or when a
    // client looks it up (SMB, and FUSE servers such as exfat-fuse and sshfs): the same file may get another.
    constexpr int64_t msdos = 0x4d44;
    constexpr int64_t exfat = 0x2011bab0;
    constexpr int64_t smb = 0x517b;
    constexpr int64_t smb2 = 0xfe534d42;
    constexpr int64_t cifs = 0xff534d42;
    constexpr int64_t fuse = 0x65735546;
    switch (filesystemType) {
    case msdos:
    case exfat:
    case smb:
    case smb2:
    case cifs:
    case fuse: return false;
    default: return true;
    }
}

std::string ofAlbum(std::string_view relativePath) { return encode(relativePath); }

std::optional<AssetPlace> assetPlace(std::string_view identifier) {
    const size_t hash = identifier.rfind('#');
    if (hash == std::string_view::npos) return std::nullopt;
    const std::string_view number = identifier.substr(hash + 1);
    std::optional<uint64_t> inode;
    // An empty number is the path-only form; otherwise every character must be a digit and the
    // value must fit in 64 bits, or the identifier is refused.
    if (!number.empty()) {
        uint64_t value = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
        inode = value;
    }
    std::optional<std::string> path = decode(identifier.substr(0, hash));
    if (!path || !isLibraryPath(*path)) return std::nullopt;
    return AssetPlace{std::move(*path), inode};
}

std::optional<std::string> albumPath(std::string_view identifier) {
    if (identifier.find('#') != std::string_view::npos) return std::nullopt;
    std::optional<std::string> path = decode(identifier);
    if (!path || !isLibraryPath(*path)) return std::nullopt;
    return path;
}

} // namespace tidlow::PicturesIdentifier
