/*
 * Keeps the login item as a desktop entry file in the user's autostart folder, with every folder
 * found anew from the XDG environment variables on each call. Registering copies the first
 * installed entry found in the data folders, or else writes a minimal entry that starts the
 * executable; unregistering deletes the file. Whether the item is on is read back from that file
 * alone: it must be readable and lack Hidden=true in its [Desktop Entry] group. The two
 * constructor fields are the only state kept between calls.
 */
#include "AutostartLoginItem.h"

#include <cstdlib>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "AtomicFile.h"
#include "FileContents.h"
#include "Log.h"

namespace tidlow {

namespace fs = std::filesystem;

namespace {

// An XDG base folder: the variable when it holds an absolute path, else the default under the home folder.
fs::path baseFolder(const char* variable, const char* defaultUnderHome) {
    // A relative or empty value is ignored; with HOME unset as well, the default falls under the
    // root folder.
    if (const char* value = std::getenv(variable); value && *value == '/') return value;
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/") / defaultUnderHome;
}

std::vector<fs::path> dataFolders() {
    std::vector<fs::path> folders{baseFolder("XDG_DATA_HOME", ".local/share")};
    const char* value = std::getenv("XDG_DATA_DIRS");
    // A set but empty list counts as unset, and empty or relative entries are dropped, so "a::/b"
    // adds only "/b" after the user's folder.
    std::string list = value && *value ? value : "/usr/local/share:/usr/share";
    std::stringstream stream(list);
    for (std::string folder; std::getline(stream, folder, ':');)
        if (!folder.empty() && folder.front() == '/') folders.emplace_back(folder);
    return folders;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Whether the entry's main group says "Hidden=true": the entry is then switched off.
bool isHidden(const std::string& entry) {
    std::stringstream stream(entry);
    bool inMainGroup = false;
    for (std::string line; std::getline(stream, line);) {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        const size_t equals = text.find('=');
        // Only the first Hidden key of the main group decides; keys in other groups are skipped.
        if (inMainGroup && equals != std::string_view::npos && trimmed(text.substr(0, equals)) == "Hidden")
            return trimmed(text.substr(equals + 1)) == "true";
    }
    return false;
}

// One argument of an Exec key: quoted, with the characters that stay special inside quotes escaped, then
// escaped once more as the string value that the key is.
std::string execArgument(const std::string& argument) {
    std::string quoted = "\"";
    // For "/opt/my app/100%", the space stays inside the quotes and the percent sign is doubled,
    // giving "/opt/my app/100%%" in quotes; a backslash becomes two here and four after the second
    // pass below.
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
        // A percent sign starts a field code unless doubled.
        if (c == '%') quoted.push_back('%');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += "\\\\";
        else if (c == '\n') value += "\\n";
        else if (c == '\t') value += "\\t";
        else if (c == '\r') value += "\\r";
        else value.push_back(c);
    }
    return value;
}

} // namespace

AutostartLoginItem::AutostartLoginItem(std::string applicationId, fs::path executable)
    : applicationId_(std::move(applicationId)), executable_(std::move(executable)) {}

fs::path AutostartLoginItem::entryPath() const {
    return baseFolder("XDG_CONFIG_HOME", ".config") / "autostart" / (applicationId_ + ".desktop");
}

std::optional<fs::path> AutostartLoginItem::installedEntry() const {
    for (const fs::path& folder : dataFolders()) {
        const fs::path entry = folder / "applications" / (applicationId_ + ".desktop");
        std::error_code error;
        if (fs::is_regular_file(entry, error)) return entry;
    }
    return std::nullopt;
}

std::string AutostartLoginItem::entryFor(const fs::path& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tidlow\n"
           "Exec=" +
           execArgument(executable.string()) + "\n";
}

bool AutostartLoginItem::isEnabled() const {
    const fs::path path = entryPath();
    const std::optional<std::string> entry = readFileContents(path);
    // An entry that is there but unreadable counts as off; a path that is not a regular file is
    // logged on every call, not once.
    if (!entry) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            Logger("login item").error("the autostart entry {} is not a regular file: the login item counts as off",
                                       path.string());
        return false;
    }
    return !isHidden(*entry);
}

void AutostartLoginItem::registerItem() {
    std::optional<std::string> entry;
    // An installed entry that cannot be read falls back to the generated one, as when none is
    // installed.
    if (const std::optional<fs::path> installed = installedEntry()) entry = readFileContents(*installed);
    if (!entry) entry = entryFor(executable_);
    const fs::path path = entryPath();
    std::error_code error;
    // A failure to make the autostart folder throws before anything is written.
    fs::create_directories(path.parent_path(), error);
    if (error) throw std::system_error(error, path.parent_path().string());
    writeFileAtomically(path, *entry);
}

void AutostartLoginItem::unregisterItem() {
    std::error_code error;
    // Removing an entry that is not there is no error, so unregistering twice succeeds; only a
    // failed removal throws.
    fs::remove(entryPath(), error);
    if (error) throw std::system_error(error, entryPath().string());
}

} // namespace tidlow
