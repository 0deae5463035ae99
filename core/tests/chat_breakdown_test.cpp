// Grouping media into chats by the folder below the scanned root, and readable names made from folder names.
#include <filesystem>

#include <gtest/gtest.h>

#include "ChatBreakdown.h"
#include "UnicodeText.h"
#include "support/TempDir.h"

using namespace tidlow;
namespace fs = std::filesystem;

namespace {

MediaItem item(const fs::path& path, int64_t size) { return MediaItem{path, size, MediaKind::image, {}}; }

std::vector<std::string> ids(const std::vector<ChatUsage>& chats) {
    std::vector<std::string> result;
    for (const ChatUsage& chat : chats) result.push_back(chat.id);
    return result;
}

std::vector<int64_t> sizes(const ChatUsage& chat) {
    std::vector<int64_t> result;
    for (const MediaItem& item : chat.items) result.push_back(item.size);
    return result;
}

} // namespace

TEST(ChatBreakdownTest, GroupsByTheFolderBelowTheRoot) {
    test::TempDir dir;
    const fs::path root = dir / "Media";
    const std::vector<MediaItem> items = {
        item(dir.write("Media/anna/a.jpg", "x"), 10),
        item(dir.write("Media/loose.jpg", "x"), 25),
        item(dir.write("Media/anna/2024/May/deep.jpg", "x"), 30),  // two folders down: still anna's
        item(dir.write("Media/team@g.us/b.jpg", "x"), 50),
        item(dir.write("Media/anna/c.jpg", "x"), 30),
    };
    const std::vector<ChatUsage> chats = ChatBreakdown::chats(items, root, {{"anna", "Anna Schmidt"}});

    ASSERT_EQ(ids(chats), (std::vector<std::string>{"anna", "team@g.us", ""}));
    EXPECT_EQ(chats[0].name, "Anna Schmidt");
    EXPECT_EQ(chats[0].totalBytes(), 70);
    // Largest first; the two of 30 bytes keep their list order.
    EXPECT_EQ(chats[0].items, (std::vector<MediaItem>{items[2], items[4], items[0]}));
    EXPECT_EQ(chats[1].name, "Group team@g.u…");
    EXPECT_EQ(chats[2].name, "Not in a chat folder");
    EXPECT_EQ(chats[2].items, (std::vector<MediaItem>{items[1]}));
}

TEST(ChatBreakdownTest, ResolvesSymbolicLinks) {
    test::TempDir dir;
    const fs::path real = dir / "real/Media";
    const std::vector<MediaItem> items = {item(dir.write("real/Media/chat/a.jpg", "x"), 1),
                                          item(dir.write("real/Media/b.jpg", "x"), 2)};
    fs::create_directory_symlink(dir / "real", dir / "link");
    struct Case {
        const char* name;
        fs::path root;
    };
    const Case cases[] = {
        {"root through a link, items under the target", dir / "link/Media"},
        {"root with a trailing slash", real.string() + "/"},
        {"root with a dot-dot", dir / "real/other/../Media"},
    };
    for (const Case& c : cases) {
        const std::vector<ChatUsage> chats = ChatBreakdown::chats(items, c.root, {});
        EXPECT_EQ(ids(chats), (std::vector<std::string>{"", "chat"})) << c.name;
    }

    // Items listed through the link belong to the same chats when the root is the real folder.
    const std::vector<MediaItem> linked = {item(dir / "link/Media/chat/a.jpg", 1), item(dir / "link/Media/b.jpg", 2)};
    EXPECT_EQ(ids(ChatBreakdown::chats(linked, real, {})), (std::vector<std::string>{"", "chat"}));

    // A file that is itself a link to a file in another chat belongs to where the link points.
    fs::create_directories(real / "other");
    fs::create_symlink(real / "chat/a.jpg", real / "other/alias.jpg");
    const std::vector<ChatUsage> chats = ChatBreakdown::chats({item(real / "other/alias.jpg", 5)}, real, {});
    EXPECT_EQ(ids(chats), (std::vector<std::string>{"chat"}));
}

TEST(ChatBreakdownTest, SortsByTotalThenNameByCodePoint) {
    const fs::path root = "/nonexistent-tidlow-root/Media";
    const std::vector<MediaItem> items = {
        item(root / "c1/a", 5), item(root / "c2/a", 5), item(root / "c3/a", 5),
        item(root / "c4/a", 9), item(root / "c5/a", 1), item(root / "c5/b", 4),
    };
    // Upper-case letters come before lower-case ones, and "É" (U+00C9) after both.
    const std::map<std::string, std::string> names = {
        {"c1", "zed"}, {"c2", "Émile"}, {"c3", "Zed"}, {"c4", "big"}, {"c5", "Anna"}};
    const std::vector<ChatUsage> chats = ChatBreakdown::chats(items, root, names);
    std::vector<std::string> order;
    for (const ChatUsage& chat : chats) order.push_back(chat.name);
    EXPECT_EQ(order, (std::vector<std::string>{"big", "Anna", "Zed", "zed", "Émile"}));
    EXPECT_EQ(sizes(chats[1]), (std::vector<int64_t>{4, 1}));
}

TEST(ChatBreakdownTest, EdgeCases) {
    EXPECT_TRUE(ChatBreakdown::chats({}, "/r", {}).empty());

    // A name from the map wins over the derived one; an empty map falls back to it.
    const std::vector<MediaItem> items = {item("/r/4915112345678@s.whatsapp.net/a", 1)};
    EXPECT_EQ(ChatBreakdown::chats(items, "/r", {})[0].name, "+4915112345678");
    EXPECT_EQ(ChatBreakdown::chats(items, "/r", {{"4915112345678@s.whatsapp.net", "Mum"}})[0].name, "Mum");

    // Chats are told apart by their folder's bytes; the shown name is valid UTF-8.
    test::TempDir dir;
    const fs::path odd = dir.write("Media/Fotos\xff/a.jpg", "x");
    const std::vector<ChatUsage> chats = ChatBreakdown::chats({item(odd, 3)}, dir / "Media", {});
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0].id, "Fotos\xff");
    EXPECT_EQ(chats[0].name, "Fotos\uFFFD");
}

TEST(ChatBreakdownTest, DisplayName) {
    struct Case {
        const char* folder;
        const char* expected;
    };
    const Case cases[] = {
        {"4915112345678@s.whatsapp.net", "+4915112345678"},
        {"\u0664\u0669\u0661\u0665@s.whatsapp.net", "+\u0664\u0669\u0661\u0665"},  // Arabic-Indic digits
        {"12\u00BD@s.whatsapp.net", "+12\u00BD"},                                   // ½ has a numeric value
        {"@@4915@s.whatsapp.net", "+4915"},                                         // empty pieces dropped
        {"49151a@s.whatsapp.net", "49151a@s.whatsapp.net"},                         // a letter: unchanged
        {"+4915@s.whatsapp.net", "+4915@s.whatsapp.net"},
        {"4915@S.WHATSAPP.NET", "4915@S.WHATSAPP.NET"},                             // suffixes are case-sensitive
        {"120363012345678901@g.us", "Group 12036301…"},
        {"12@g.us", "Group 12@g.us…"},                                              // shorter than 8: whole
        {"123456789012345@lid", "Contact 12345678…"},
        // Eight user-perceived characters: a family emoji, a flag and an e with a combining accent count one each.
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F1E9\U0001F1EAe\u0301abcdefgh@lid",
         "Contact \U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F1E9\U0001F1EAe\u0301abcde…"},
        {"status@broadcast", "Status & channels"},
        {"120363@newsletter", "Status & channels"},
        {"My Holiday Pics", "My Holiday Pics"},
        {"", ""},
        // Invalid UTF-8 never fails: each bad byte reads as U+FFFD.
        {"ab\xff" "cd@lid", "Contact ab\uFFFDcd@li…"},
        {"\xc3@s.whatsapp.net", "\uFFFD@s.whatsapp.net"},
        {"Fotos\xe2\x82", "Fotos\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(ChatBreakdown::displayName(c.folder), c.expected) << c.folder;
}

TEST(UnicodeTextTest, Trimming) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"  Anna \n", "Anna"},
        {"\t\r\nAnna Schmidt\u2028", "Anna Schmidt"},
        {"\u00A0\u3000Bob\u202F\u0085", "Bob"},  // no-break and ideographic spaces, next line
        {"\u200BZero\u200B", "\u200BZero\u200B"},  // a zero-width space is not white space
        {" \n\t ", ""},
        {" Caf\xe9 ", "Caf\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(UnicodeText::trimmingWhitespace(c.text), c.expected) << c.text;
}
