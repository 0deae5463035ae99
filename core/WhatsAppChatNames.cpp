#include "WhatsAppChatNames.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

#include <sqlite3.h>
#include <unistd.h>

#include "Log.h"
#include "UnicodeText.h"
#include "platform/FileTransfer.h"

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

std::string fileURI(const fs::path& database) {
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
    return uri;
}

std::string readOnlyURI(const fs::path& database) { return fileURI(database) + "?mode=ro"; }

std::optional<std::string_view> textColumn(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!text) return std::nullopt;
    return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

enum class Outcome { read, notOpened, needsWriting, failed };

/// Whether an error code of SQLite says that reading needed to write beside the database.
bool needsWriting(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN;
}

/// Reads the names from the database at `uri` into `result`.
Outcome readNames(const std::string& uri, int openFlags, std::map<std::string, std::string>& result) {
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(uri.c_str(), &connection, openFlags | SQLITE_OPEN_URI, nullptr) != SQLITE_OK || !connection) {
        sqlite3_close(connection);
        return Outcome::notOpened;
    }
    sqlite3_extended_result_codes(connection, 1);
    sqlite3_busy_timeout(connection, busyTimeoutMilliseconds);

    sqlite3_stmt* statement = nullptr;
    if (const int code = sqlite3_prepare_v2(connection, chatQuery.data(), static_cast<int>(chatQuery.size()),
                                            &statement, nullptr);
        code != SQLITE_OK) {
        const bool writing = needsWriting(code);
        if (!writing) logger.error("chat list not readable: {}", sqlite3_errmsg(connection));
        sqlite3_finalize(statement);
        sqlite3_close(connection);
        return writing ? Outcome::needsWriting : Outcome::failed;
    }

    // Stepping ends quietly at the first result that is not a row: done, or an error such as a lock held past the
    // busy timeout, which leaves the names read so far.
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        const std::optional<std::string_view> identifier = textColumn(statement, 0);
        const std::optional<std::string_view> partnerName = textColumn(statement, 1);
        if (!identifier || !partnerName) continue;
        std::string name = UnicodeText::trimmingWhitespace(*partnerName);
        if (name.empty()) continue;
        result.insert_or_assign(std::string(*identifier), std::move(name));
    }
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return result.empty() && needsWriting(code) ? Outcome::needsWriting : Outcome::read;
}

/// Reads the names from a copy of the database and its write-ahead log, made in a private temporary folder
/// that is removed afterwards. Logs why when no copy can be made.
void readSnapshot(const fs::path& database, std::map<std::string, std::string>& result) {
    const char* temporaryRoot = std::getenv("TMPDIR");
    std::string pattern = std::string(temporaryRoot && *temporaryRoot ? temporaryRoot : "/tmp") + "/tidlow-chats-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        logger.error("chat names missing: the chat database needs a copy to be read, and none could be made: {}",
                     std::strerror(errno));
        return;
    }
    const fs::path folder = pattern;
    try {
        const fs::path copy = folder / "ChatStorage.sqlite";
        FileTransfer::copyWithoutReplacing(database, copy);
        const fs::path log = database.string() + "-wal";
        if (::access(log.c_str(), F_OK) == 0) FileTransfer::copyWithoutReplacing(log, copy.string() + "-wal");
        // The copy is ours: opened for writing, so that SQLite can lay the log over it as WhatsApp would.
        readNames(fileURI(copy), SQLITE_OPEN_READWRITE, result);
    } catch (const std::system_error& error) {
        logger.error("chat names missing: the chat database could not be copied to be read: {}", error.what());
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace

fs::path database(WhatsAppLocation location, const fs::path& home) {
    return mediaFolder(location, home).parent_path().parent_path() / "ChatStorage.sqlite";
}

std::map<std::string, std::string> names(const fs::path& database) {
    std::map<std::string, std::string> result;
    const Outcome outcome = readNames(readOnlyURI(database), SQLITE_OPEN_READONLY, result);
    if (outcome == Outcome::needsWriting) {
        // A database in WAL mode needs its shared-memory file beside it, which a read-only folder cannot
        // hold (SQLite says "attempt to write a readonly database"). A copy in a folder of our own can.
        readSnapshot(database, result);
    }
    if (outcome == Outcome::read || outcome == Outcome::needsWriting) logger.info("read {} chat names", result.size());
    return result;
}

} // namespace tidlow::WhatsAppChatNames
