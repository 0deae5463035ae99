#include "ChatBreakdown.h"

#include <algorithm>
#include <unordered_map>

#include "UnicodeText.h"

namespace tidlow::ChatBreakdown {

namespace fs = std::filesystem;

namespace {

// WhatsApp's identifiers of a phone-number account, a group, a hidden-number contact and of status and channels.
constexpr std::string_view userSuffix = "@s.whatsapp.net";
constexpr std::string_view groupSuffix = "@g.us";
constexpr std::string_view contactSuffix = "@lid";
constexpr std::string_view broadcastSuffix = "@broadcast";
constexpr std::string_view newsletterSuffix = "@newsletter";
constexpr size_t labelCharacters = 8;

fs::path resolvingSymlinks(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error) return fs::absolute(path, error).lexically_normal();
    return resolved;
}

/// Resolves the symbolic links in many paths that share few folders. Resolving a whole path costs a system call
/// per component (about 20 µs a file); a file's path is its resolved folder plus its name unless the file itself
/// is a link, so each folder is resolved once and each file costs one lstat.
class SymlinkResolver {
public:
    fs::path resolve(const fs::path& path) {
        const fs::path name = path.filename();
        if (name.empty() || name == "." || name == "..") return resolvingSymlinks(path);
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(path, error))) return resolvingSymlinks(path);
        const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
        auto found = folders_.find(folder.native());
        if (found == folders_.end()) found = folders_.emplace(folder.native(), resolvingSymlinks(folder)).first;
        return found->second / name;
    }

private:
    std::unordered_map<std::string, fs::path> folders_;
};

/// The path's components as the platform's path lists them ("/", "a", "b" for "/a/b/"): the root folder is one,
/// and empty names (a doubled or trailing slash) are none. Split by hand, as std::filesystem's iterator builds a
/// path object per component.
std::vector<std::string_view> components(const fs::path& path) {
    const std::string_view text = path.native();
    std::vector<std::string_view> result;
    size_t start = 0;
    if (text.starts_with('/')) {
        result.push_back(text.substr(0, 1));
        start = 1;
    }
    while (start < text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

} // namespace

std::vector<ChatUsage> chats(const std::vector<MediaItem>& items, const fs::path& root,
                             const std::map<std::string, std::string>& names) {
    SymlinkResolver resolver;
    const size_t rootDepth = components(resolver.resolve(root)).size();

    std::vector<ChatUsage> result;
    std::unordered_map<std::string, size_t> chatIndex;
    for (const MediaItem& item : items) {
        const fs::path resolved = resolver.resolve(item.url);
        const std::vector<std::string_view> parts = components(resolved);
        std::string key = parts.size() > rootDepth + 1 ? std::string(parts[rootDepth]) : std::string();
        auto [found, inserted] = chatIndex.try_emplace(key, result.size());
        if (inserted) result.push_back(ChatUsage{std::move(key), {}, {}});
        result[found->second].items.push_back(item);
    }

    for (ChatUsage& chat : result) {
        if (chat.id.empty()) {
            chat.name = notInAChatFolder;
        } else if (const auto named = names.find(chat.id); named != names.end()) {
            chat.name = named->second;
        } else {
            chat.name = displayName(chat.id);
        }
        std::stable_sort(chat.items.begin(), chat.items.end(),
                         [](const MediaItem& a, const MediaItem& b) { return a.size > b.size; });
    }

    // Names compare by code point: std::string compares bytes as unsigned, and UTF-8 keeps code-point order.
    std::vector<std::pair<int64_t, ChatUsage>> byTotal;
    byTotal.reserve(result.size());
    for (ChatUsage& chat : result) byTotal.emplace_back(chat.totalBytes(), std::move(chat));
    std::stable_sort(byTotal.begin(), byTotal.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second.name < b.second.name;
    });
    result.clear();
    for (auto& [total, chat] : byTotal) result.push_back(std::move(chat));
    return result;
}

std::string displayName(std::string_view forFolder) {
    const std::string_view name = forFolder;
    if (name.ends_with(userSuffix)) {
        // The first piece between at-signs, empty pieces dropped; the suffix guarantees there is one.
        const size_t start = name.find_first_not_of('@');
        const std::string_view piece = name.substr(start, name.find('@', start) - start);
        if (UnicodeText::isAllNumbers(piece)) return "+" + std::string(piece);
    }
    if (name.ends_with(groupSuffix)) return "Group " + UnicodeText::firstCharacters(name, labelCharacters) + "…";
    if (name.ends_with(contactSuffix)) return "Contact " + UnicodeText::firstCharacters(name, labelCharacters) + "…";
    if (name.ends_with(broadcastSuffix) || name.ends_with(newsletterSuffix)) return "Status & channels";
    return UnicodeText::validUTF8(name);
}

} // namespace tidlow::ChatBreakdown
