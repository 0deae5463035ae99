#include "photos/PicturesIdentifier.h"

#include <charconv>

namespace tidlow::PicturesIdentifier {
namespace {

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
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string_view component = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        if (component.empty() || component.front() == '.' || component.find('\0') != component.npos) return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

std::string ofAsset(std::string_view relativePath, uint64_t inode) {
    return encode(relativePath) + "#" + std::to_string(inode);
}

std::string ofAlbum(std::string_view relativePath) { return encode(relativePath); }

std::optional<AssetPlace> assetPlace(std::string_view identifier) {
    const size_t hash = identifier.rfind('#');
    if (hash == std::string_view::npos) return std::nullopt;
    const std::string_view number = identifier.substr(hash + 1);
    uint64_t inode = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), inode);
    if (error != std::errc() || end != number.data() + number.size() || number.empty()) return std::nullopt;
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
