#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "WhatsAppLocation.h"

namespace tidlow {

/// Reads the readable chat names from WhatsApp's own chat database, which it never writes.
namespace WhatsAppChatNames {

/// "ChatStorage.sqlite" at the top of the location's app-group container: the media folder without its last two
/// components ("Message/Media").
std::filesystem::path database(WhatsAppLocation location, const std::filesystem::path& home);

/// The chat names in the database: chat identifier (exactly as stored) -> partner name (with white space and line
/// breaks trimmed from both ends; invalid UTF-8 sequences replaced by U+FFFD). Rows with a missing identifier, a
/// missing name or a blank name are left out; a later row for the same identifier wins. Opens the file
/// read-only and waits up to 500 ms for a lock WhatsApp holds. A database in WAL mode in a folder that
/// cannot be written (where SQLite cannot make the files it reads a WAL database with) is read from a copy
/// of it and its log in a private temporary folder, removed afterwards; when no copy can be made, the
/// reason is logged. Empty when the database cannot be opened or
/// read; a missing or unopenable file logs nothing, an unreadable chat table logs an error in category "chats".
std::map<std::string, std::string> names(const std::filesystem::path& database);

} // namespace WhatsAppChatNames

} // namespace tidlow
