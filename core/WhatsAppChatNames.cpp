#include "WhatsAppChatNames.h"

#include <optional>
#include <string_view>

#include <sqlite3.h>

#include "Log.h"
#include "UnicodeText.h"

namespace tidlow::WhatsAppChatNames {

namespace fs = std::filesystem;

namespace {

const Logger logger("chats");

constexpr std::string_view chatQuery =
    "SELECT ZCONTACTJID, ZPARTNERNAME FROM ZWACHATSESSION WHERE ZCONTACTJID IS NOT NULL";
constexpr int busyTimeoutMilliseconds = 500;

/// The characters a URL path may hold unencoded (RFC 3986: unreserved, sub-delims, ":", "@" and "/"). Every other
/// byte, "%", "?", "#" and space among them, is written as %XX, so that SQLite reads the path back byte for byte.
bool isAllowedInURLPath(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string readOnlyURI(const fs::path& database) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const unsigned char c : database.native()) {
        if (isAllowedInURLPath(c)) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return uri + "?mode=ro";
}

std::optional<std::string_view> textColumn(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!text) return std::nullopt;
    return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

} // namespace

fs::path database(WhatsAppLocation location, const fs::path& home) {
    return mediaFolder(location, home).parent_path().parent_path() / "ChatStorage.sqlite";
}

std::map<std::string, std::string> names(const fs::path& database) {
    std::map<std::string, std::string> result;

    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(readOnlyURI(database).c_str(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                        nullptr) != SQLITE_OK ||
        !connection) {
        sqlite3_close(connection);
        return result;
    }
    sqlite3_busy_timeout(connection, busyTimeoutMilliseconds);

    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, chatQuery.data(), static_cast<int>(chatQuery.size()), &statement, nullptr) !=
        SQLITE_OK) {
        logger.error("chat list not readable: {}", sqlite3_errmsg(connection));
        sqlite3_finalize(statement);
        sqlite3_close(connection);
        return result;
    }

    // Stepping ends quietly at the first result that is not a row: done, or an error such as a lock held past the
    // busy timeout, which leaves the names read so far.
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const std::optional<std::string_view> identifier = textColumn(statement, 0);
        const std::optional<std::string_view> partnerName = textColumn(statement, 1);
        if (!identifier || !partnerName) continue;
        std::string name = UnicodeText::trimmingWhitespace(*partnerName);
        if (name.empty()) continue;
        result.insert_or_assign(std::string(*identifier), std::move(name));
    }
    logger.info("read {} chat names", result.size());

    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return result;
}

} // namespace tidlow::WhatsAppChatNames
