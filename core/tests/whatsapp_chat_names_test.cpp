// Reading chat names from WhatsApp's chat database: real SQLite files made here, opened read-only.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "Log.h"
#include "WhatsAppChatNames.h"
#include "support/EnforcedFilePermissions.h"
#include "support/TempDir.h"

using namespace tidlow;
namespace fs = std::filesystem;

namespace {

using Names = std::map<std::string, std::string>;

/// A read-write connection of the test's own, standing in for WhatsApp.
class Database {
public:
    explicit Database(const fs::path& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path.string());
        exec("PRAGMA synchronous=OFF");  // the test's files need not survive a power cut
    }
    ~Database() { sqlite3_close(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(sql + ": " + text);
        }
    }
    void createChatTable() { exec("CREATE TABLE ZWACHATSESSION (Z_PK INTEGER PRIMARY KEY, ZCONTACTJID VARCHAR, "
                                  "ZPARTNERNAME VARCHAR, ZUNREADCOUNT INTEGER)"); }
    /// Adds a chat row; the texts are stored byte for byte (SQLite does not check UTF-8), nothing stores NULL.
    void addChat(std::optional<std::string> jid, std::optional<std::string> name) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db_, "INSERT INTO ZWACHATSESSION (ZCONTACTJID, ZPARTNERNAME) VALUES (?, ?)", -1,
                           &statement, nullptr);
        const std::optional<std::string>* values[] = {&jid, &name};
        for (int i = 0; i < 2; ++i) {
            if (*values[i])
                sqlite3_bind_text(statement, i + 1, (*values[i])->data(), static_cast<int>((*values[i])->size()),
                                  SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(statement, i + 1);
        }
        const int result = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (result != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    }

private:
    sqlite3* db_ = nullptr;
};

void makeChatDatabase(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& chats) {
    fs::create_directories(path.parent_path());
    Database db(path);
    db.createChatTable();
    for (const auto& [jid, name] : chats) db.addChat(jid, name);
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// The "chats" log lines written while it lives.
class ChatLog {
public:
    ChatLog() {
        previous_ = setLogSink([this](const LogLine& line) {
            std::lock_guard guard(mutex_);
            if (line.category == "chats") lines_.push_back(line);
        });
    }
    ~ChatLog() { setLogSink(previous_); }
    std::vector<std::string> errors() const { return messages(LogLevel::error); }
    std::vector<std::string> infos() const { return messages(LogLevel::info); }

private:
    std::vector<std::string> messages(LogLevel level) const {
        std::lock_guard guard(mutex_);
        std::vector<std::string> result;
        for (const LogLine& line : lines_)
            if (line.level == level) result.push_back(line.message);
        return result;
    }
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
    LogSink previous_;
};

} // namespace

TEST(WhatsAppChatNamesTest, DatabaseLiesAtTheTopOfTheGroupContainer) {
    EXPECT_EQ(WhatsAppChatNames::database(WhatsAppLocation::whatsApp, "/home/ann"),
              fs::path("/home/ann/Library/Group Containers/group.net.whatsapp.WhatsApp.shared/ChatStorage.sqlite"));
    EXPECT_EQ(WhatsAppChatNames::database(WhatsAppLocation::business, "/home/ann"),
              fs::path("/home/ann/Library/Group Containers/group.net.whatsapp.WhatsAppSMB.shared/ChatStorage.sqlite"));
}

TEST(WhatsAppChatNamesTest, ReadsTrimmedNamesByIdentifier) {
    test::TempDir dir;
    const fs::path path = dir / "ChatStorage.sqlite";
    {
        Database db(path);
        db.createChatTable();
        db.addChat("4915112345678@s.whatsapp.net", "  Anna Schmidt \n");
        db.addChat("120363012345678901@g.us", "\u3000Climbing\u00A0group\t");  // inner white space stays
        db.addChat("111@s.whatsapp.net", "   ");                                // blank: no name
        db.addChat("222@s.whatsapp.net", std::nullopt);                         // no name
        db.addChat(std::nullopt, "Nobody");                                     // no identifier
        db.addChat("333@s.whatsapp.net", "Old name");
        db.addChat("333@s.whatsapp.net", "New name");                           // a later row wins
        db.addChat(" 444@s.whatsapp.net ", "Spaced");                           // identifiers are not trimmed
        db.addChat("555@s.whatsapp.net", "Caf\xe9 \xff");                       // not UTF-8
        db.addChat("666\xff@lid", "Bytes");
    }
    const std::string before = contents(path);

    ChatLog log;
    const Names names = WhatsAppChatNames::names(path);
    EXPECT_EQ(names, (Names{
                         {"4915112345678@s.whatsapp.net", "Anna Schmidt"},
                         {"120363012345678901@g.us", "Climbing\u00A0group"},
                         {"333@s.whatsapp.net", "New name"},
                         {" 444@s.whatsapp.net ", "Spaced"},
                         {"555@s.whatsapp.net", "Caf\uFFFD \uFFFD"},
                         {"666\xff@lid", "Bytes"},
                     }));
    EXPECT_EQ(log.infos(), (std::vector<std::string>{"read 6 chat names"}));
    EXPECT_TRUE(log.errors().empty());
    // Read-only: the file is as it was and nothing was left beside it.
    EXPECT_EQ(contents(path), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WhatsAppChatNamesTest, PathsThatNeedPercentEncoding) {
    const char* folders[] = {
        "Group Containers",    // space
        "chats #1",            // would start a fragment
        "what?mode=rw",        // would start the query
        "100%41",              // "%41" would read as "A"
        "caf\xc3\xa9 \xff",    // non-ASCII, and bytes that are not UTF-8
        "a&b=c;d",             // allowed in a path as they are
    };
    for (const char* folder : folders) {
        test::TempDir dir;
        const fs::path path = dir / folder / "ChatStorage.sqlite";
        makeChatDatabase(path, {{"1@s.whatsapp.net", "One"}});
        EXPECT_EQ(WhatsAppChatNames::names(path), (Names{{"1@s.whatsapp.net", "One"}})) << folder;
    }
    // The decoy is what an unencoded "%41" would open.
    test::TempDir dir;
    makeChatDatabase(dir / "100A/ChatStorage.sqlite", {{"decoy", "Decoy"}});
    makeChatDatabase(dir / "100%41/ChatStorage.sqlite", {{"real", "Real"}});
    EXPECT_EQ(WhatsAppChatNames::names(dir / "100%41/ChatStorage.sqlite"), (Names{{"real", "Real"}}));
}

TEST(WhatsAppChatNamesTest, UnreadableDatabasesGiveNoNames) {
    test::TempDir dir;
    dir.write("garbage.sqlite", std::string(4096, 'x'));
    {
        Database db(dir / "other.sqlite");
        db.exec("CREATE TABLE ZWAMESSAGE (Z_PK INTEGER PRIMARY KEY, ZTEXT VARCHAR)");
    }
    fs::create_directory(dir / "folder.sqlite");
    struct Case {
        const char* file;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"missing.sqlite", {}},  // opening fails: nothing is logged
        {"folder.sqlite", {}},
        {"garbage.sqlite", {"chat list not readable: file is not a database"}},
        {"other.sqlite", {"chat list not readable: no such table: ZWACHATSESSION"}},
    };
    for (const Case& c : cases) {
        ChatLog log;
        EXPECT_TRUE(WhatsAppChatNames::names(dir / c.file).empty()) << c.file;
        EXPECT_EQ(log.errors(), c.errors) << c.file;
        EXPECT_TRUE(log.infos().empty()) << c.file;
    }
    // A read-only open never creates the missing file.
    EXPECT_FALSE(fs::exists(dir / "missing.sqlite"));
}

// WhatsApp may be writing while we read. Each row: the lock its connection holds, and what the read gives.
TEST(WhatsAppChatNamesTest, DatabaseInUse) {
    struct Case {
        const char* name;
        const char* begin;
        Names expected;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        // A write in progress (reserved lock): readers go on seeing the committed rows, without waiting.
        {"uncommitted write", "BEGIN IMMEDIATE", {{"1@s.whatsapp.net", "One"}}, {}},
        // An exclusive lock shuts readers out: the read waits the busy timeout, then gives up with no names.
        {"exclusive lock", "BEGIN EXCLUSIVE", {}, {"chat list not readable: database is locked"}},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const fs::path path = dir / "ChatStorage.sqlite";
        makeChatDatabase(path, {{"1@s.whatsapp.net", "One"}});
        Database whatsApp(path);
        whatsApp.exec(c.begin);
        whatsApp.addChat("2@s.whatsapp.net", "Two");

        ChatLog log;
        EXPECT_EQ(WhatsAppChatNames::names(path), c.expected) << c.name;
        EXPECT_EQ(log.errors(), c.errors) << c.name;
        whatsApp.exec("COMMIT");
        EXPECT_EQ(WhatsAppChatNames::names(path).size(), 2u) << c.name << ": after the commit";
    }
}

TEST(WhatsAppChatNamesTest, ReadsRowsStillInTheWriteAheadLog) {
    test::TempDir dir;
    const fs::path path = dir / "ChatStorage.sqlite";
    Database whatsApp(path);
    whatsApp.exec("PRAGMA journal_mode=WAL");
    whatsApp.exec("PRAGMA wal_autocheckpoint=0");
    whatsApp.createChatTable();
    whatsApp.addChat("1@s.whatsapp.net", "One");
    whatsApp.addChat("2@s.whatsapp.net", "Two");
    // The rows live only in the -wal file while WhatsApp keeps its connection open.
    ASSERT_GT(fs::file_size(dir / "ChatStorage.sqlite-wal"), 0u);

    EXPECT_EQ(WhatsAppChatNames::names(path), (Names{{"1@s.whatsapp.net", "One"}, {"2@s.whatsapp.net", "Two"}}));

    // As WhatsApp leaves them when it stops before a checkpoint: the database and its log, no other connection.
    fs::create_directory(dir / "copy");
    fs::copy_file(path, dir / "copy/ChatStorage.sqlite");
    fs::copy_file(dir / "ChatStorage.sqlite-wal", dir / "copy/ChatStorage.sqlite-wal");
    EXPECT_EQ(WhatsAppChatNames::names(dir / "copy/ChatStorage.sqlite"),
              (Names{{"1@s.whatsapp.net", "One"}, {"2@s.whatsapp.net", "Two"}}));

    whatsApp.exec("BEGIN EXCLUSIVE");  // in WAL mode a writer does not shut readers out
    whatsApp.addChat("3@s.whatsapp.net", "Three");
    EXPECT_EQ(WhatsAppChatNames::names(path).size(), 2u);
}

// A WAL database in a folder that cannot be written (a copied or mounted-read-only container): SQLite cannot
// make the files it reads such a database with, so the names come from a private copy of it and its log.
TEST(WhatsAppChatNamesTest, WriteAheadLogInAFolderThatCannotBeWritten) {
    test::TempDir dir;
    const fs::path live = dir / "live/ChatStorage.sqlite";
    fs::create_directories(live.parent_path());
    Database whatsApp(live);
    whatsApp.exec("PRAGMA journal_mode=WAL");
    whatsApp.exec("PRAGMA wal_autocheckpoint=0");
    whatsApp.createChatTable();
    whatsApp.addChat("1@s.whatsapp.net", "One");
    whatsApp.addChat("2@s.whatsapp.net", "Two");
    struct Case {
        const char* name;
        bool withLog;  // the rows still in the log, or checkpointed into the database
    };
    for (const Case& c : {Case{"with its log", true}, Case{"without a log", false}}) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directories(folder);
        if (!c.withLog) whatsApp.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        fs::copy_file(live, folder / "ChatStorage.sqlite");
        if (c.withLog) fs::copy_file(dir / "live/ChatStorage.sqlite-wal", folder / "ChatStorage.sqlite-wal");
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        fs::create_directories(dir / "tmp");
        const char* oldTemporary = std::getenv("TMPDIR");
        const std::optional<std::string> saved = oldTemporary ? std::optional<std::string>(oldTemporary) : std::nullopt;
        ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        Names names;
        {
            const test::EnforcedFilePermissions enforced;
            names = WhatsAppChatNames::names(folder / "ChatStorage.sqlite");
        }
        if (saved) ::setenv("TMPDIR", saved->c_str(), 1);
        else ::unsetenv("TMPDIR");
        EXPECT_EQ(names, (Names{{"1@s.whatsapp.net", "One"}, {"2@s.whatsapp.net", "Two"}}));
        // Nothing was left beside it, nor in the temporary folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), c.withLog ? 2 : 1);
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    }
}
