// Exact duplicates: the grouping with a digest function of the test's own, the digests of files and streams,
// and the parallel file grouping on real files.
#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "DuplicateFinder.h"
#include "FileDigest.h"
#include "MediaScanner.h"
#include "StreamingDigest.h"
#include "support/EnforcedFilePermissions.h"
#include "support/TempDir.h"

using namespace tidlow;
namespace fs = std::filesystem;

namespace {

constexpr const char* emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

MediaItem item(const std::string& path, int64_t size, double modified = 0) {
    return {path, size, MediaKind::image, Date::fromUnix(modified)};
}

/// A digest function over a table of contents by path, counting its calls.
struct TableDigest {
    std::map<std::string, std::optional<std::string>> contents;
    std::map<std::string, int> calls;
    std::optional<std::string> operator()(const MediaItem& item) {
        ++calls[item.id()];
        return contents.at(item.id());
    }
};

std::vector<std::string> pathsOf(const std::vector<MediaItem>& items) {
    std::vector<std::string> paths;
    for (const MediaItem& item : items) paths.push_back(item.id());
    return paths;
}

std::vector<std::vector<std::string>> membersOf(const std::vector<DuplicateGroup<MediaItem>>& groups) {
    std::vector<std::vector<std::string>> members;
    for (const auto& group : groups) members.push_back(pathsOf(group.all()));
    return members;
}

std::optional<std::string> digestOrNothing(const MediaItem& item) {
    try {
        return FileDigest::sha256(item.url);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

/// An item that is not a file: what the photo library hands the finder.
struct LibraryItem {
    std::string identifier;
    int64_t size;
    Date modified;
    std::string sortKey() const { return identifier; }
    std::string name() const { return identifier; }
    bool operator==(const LibraryItem&) const = default;
};

} // namespace

template <>
struct std::hash<LibraryItem> {
    size_t operator()(const LibraryItem& item) const noexcept { return std::hash<std::string>{}(item.identifier); }
};

TEST(DuplicateFinderTest, Grouping) {
    struct Case {
        const char* name;
        std::vector<MediaItem> items;
        std::map<std::string, std::optional<std::string>> contents;
        std::vector<std::vector<std::string>> expected;  // keeper first
    };
    const Case cases[] = {
        {"no items", {}, {}, {}},
        {"sizes all different", {item("/a", 1), item("/b", 2)}, {}, {}},
        {"the oldest is kept, extras oldest first",
         {item("/d3", 5, 3), item("/d1", 5, 1), item("/d2", 5, 2)},
         {{"/d3", "x"}, {"/d1", "x"}, {"/d2", "x"}},
         {{"/d1", "/d2", "/d3"}}},
        {"equal dates: by path in code-point order, not the locale's",
         {item("/z", 5), item("/\xc3\xa9", 5), item("/B", 5), item("/a", 5)},
         {{"/z", "x"}, {"/\xc3\xa9", "x"}, {"/B", "x"}, {"/a", "x"}},
         {{"/B", "/a", "/z", "/\xc3\xa9"}}},
        {"same size, different content", {item("/a", 5), item("/b", 5)}, {{"/a", "x"}, {"/b", "y"}}, {}},
        {"two pairs of one size",
         {item("/a", 5, 1), item("/b", 5, 2), item("/c", 5, 3), item("/d", 5, 4)},
         {{"/a", "x"}, {"/b", "y"}, {"/c", "x"}, {"/d", "y"}},
         {{"/a", "/c"}, {"/b", "/d"}}},
        {"most reclaimable first, ties by digest",
         {item("/small1", 2), item("/small2", 2), item("/small3", 2), item("/big1", 5), item("/big2", 5),
          item("/q1", 4), item("/q2", 4)},
         {{"/small1", "s"}, {"/small2", "s"}, {"/small3", "s"}, {"/big1", "b"}, {"/big2", "b"},
          {"/q1", "a"}, {"/q2", "a"}},
         {{"/big1", "/big2"}, {"/q1", "/q2"}, {"/small1", "/small2", "/small3"}}},
        {"an unreadable file leaves the other two",
         {item("/a", 5), item("/b", 5), item("/c", 5)},
         {{"/a", "x"}, {"/b", std::nullopt}, {"/c", "x"}},
         {{"/a", "/c"}}},
        {"one readable file of a pair gives no group", {item("/a", 5), item("/b", 5)},
         {{"/a", "x"}, {"/b", std::nullopt}}, {}},
    };
    for (const Case& c : cases) {
        TableDigest digest{c.contents, {}};
        const auto groups = DuplicateFinder::groups(c.items, digest);
        EXPECT_EQ(membersOf(groups), c.expected) << c.name;
        // Only items sharing their size are digested, each once.
        for (const MediaItem& item : c.items) EXPECT_EQ(digest.calls[item.id()], c.contents.count(item.id())) << c.name;
    }
}

TEST(DuplicateFinderTest, GroupValues) {
    TableDigest digest{{{"/a", "d"}, {"/b", "d"}, {"/c", "d"}}, {}};
    const auto groups = DuplicateFinder::groups(std::vector{item("/a", 7, 3), item("/b", 7, 1), item("/c", 7, 2)}, digest);
    ASSERT_EQ(groups.size(), 1u);
    const auto& group = groups[0];
    EXPECT_EQ(group.id(), "d");
    EXPECT_EQ(group.keeper.id(), "/b");
    EXPECT_EQ(pathsOf(group.extras), (std::vector<std::string>{"/c", "/a"}));
    EXPECT_EQ(group.itemSize(), 7);
    EXPECT_EQ(group.reclaimableBytes(), 14);
}

TEST(DuplicateFinderTest, ThrowingDigestEndsTheGrouping) {
    // Whichever bucket is visited first, one of them forms a group and the other throws.
    const std::vector<MediaItem> items = {item("/a", 1), item("/b", 1), item("/c", 2), item("/d", 2)};
    const auto digest = [](const MediaItem& item) -> std::optional<std::string> {
        if (item.id() == "/d") throw std::runtime_error("unreadable");
        return "x";
    };
    EXPECT_THROW(DuplicateFinder::groups(items, digest), std::runtime_error);
}

// The grouping takes any item with a size, a date and a sort key, such as a library item named by its identifier.
TEST(DuplicateFinderTest, OtherItemTypes) {
    static_assert(DuplicateCandidate<LibraryItem>);
    const std::vector<LibraryItem> items = {{"B/2", 9, Date::fromUnix(5)}, {"A/1", 9, Date::fromUnix(5)},
                                            {"C/3", 9, Date::fromUnix(4)}};
    const auto groups = DuplicateFinder::groups(items, [](const LibraryItem&) { return std::optional<std::string>("d"); });
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].keeper.identifier, "C/3");
    EXPECT_EQ(groups[0].extras, (std::vector<LibraryItem>{items[1], items[0]}));
}

TEST(FileDigestTest, KnownDigestsAndChunking) {
    test::TempDir dir;
    EXPECT_EQ(FileDigest::sha256(dir.write("empty", "")), emptyDigest);
    EXPECT_EQ(StreamingDigest().hex(), emptyDigest);
    EXPECT_EQ(FileDigest::sha256(dir.write("abc", "abc")), abcDigest);

    // Longer than two chunks, fed to the stream in uneven pieces: the same text.
    std::string big(2 * 1048576 + 12345, '\0');
    std::mt19937 random(7);
    for (char& c : big) c = static_cast<char>(random());
    StreamingDigest stream;
    for (size_t at = 0, piece = 1; at < big.size(); at += piece, piece = piece * 3 + 1)
        stream.update(std::string_view(big).substr(at, piece));
    EXPECT_EQ(FileDigest::sha256(dir.write("big", big)), stream.hex());
}

TEST(FileDigestTest, HexFinalisesACopy) {
    StreamingDigest stream;
    stream.update("a");
    const StreamingDigest copy = stream;
    EXPECT_EQ(stream.hex(), stream.hex());
    stream.update("");
    stream.update("bc");
    EXPECT_EQ(stream.hex(), abcDigest);
    EXPECT_NE(copy.hex(), abcDigest);  // a copy runs on by itself
}

// Nothing but a regular file is read, and nothing is waited on.
TEST(FileDigestTest, FailuresThrowTheSystemError) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    fs::create_directory(dir / "folder");
    const struct {
        const char* name;
        fs::path path;
        std::errc expected;
    } cases[] = {
        {"missing", dir / "missing", std::errc::no_such_file_or_directory},
        {"FIFO without a writer", dir / "fifo", std::errc::invalid_argument},
        {"device", "/dev/zero", std::errc::invalid_argument},
        {"folder", dir / "folder", std::errc::is_a_directory},
    };
    for (const auto& c : cases) {
        try {
            FileDigest::sha256(c.path);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::make_error_code(c.expected)) << c.name;
        }
    }
}

// The files of one size are read side by side in chunks and the copies share a digest; the groups must be
// exactly those of the one-by-one grouping with every file's own SHA-256.
TEST(FileGroupsTest, SameAsSequentialGrouping) {
    test::TempDir dir;
    std::mt19937 random(11);
    const auto randomBytes = [&random](size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        return bytes;
    };
    std::vector<std::string> files;  // contents, one per file
    // Many contents per size, so that a size's files split into several groups at the first chunk.
    std::vector<std::string> small;
    for (int i = 0; i < 40; ++i) small.push_back(randomBytes(100 + 1000 * (i % 7)));
    for (int i = 0; i < 300; ++i) files.push_back(small[random() % small.size()]);
    // Contents that part only in a later chunk, or in their last byte.
    const std::string base = randomBytes(2 * 1048576 + 300);
    std::string secondChunk = base, lastByte = base;
    secondChunk[1048576 + 5] ^= 1;
    lastByte.back() ^= 1;
    for (const std::string* content : std::initializer_list<const std::string*>{
             &base, &secondChunk, &lastByte, &base, &lastByte, &secondChunk, &base})
        files.push_back(*content);
    // More files of one size than are read side by side.
    const std::string many[] = {randomBytes(77), randomBytes(77), randomBytes(77)};
    for (int i = 0; i < 25; ++i) files.push_back(many[i % 3]);

    for (size_t file = 0; file < files.size(); ++file) {
        const auto path = dir.write("Media/chat-" + std::to_string(file % 9) + "/f" + std::to_string(file) + ".jpg",
                                    files[file]);
        test::setModified(path, 1'000'000 + static_cast<double>(random() % 5));  // many equal dates
    }
    const auto items = MediaScanner().scan(dir / "Media");
    const auto parallel = DuplicateFinder::fileGroups(items);
    EXPECT_EQ(parallel, DuplicateFinder::groups(items, digestOrNothing));
    EXPECT_GE(parallel.size(), 36u);
    for (const auto& group : parallel)
        for (const MediaItem& member : group.all()) EXPECT_EQ(group.digest, FileDigest::sha256(member.url));
}

TEST(FileGroupsTest, OddNamesAreDigested) {
    test::TempDir dir;
    const std::string names[] = {"with space.jpg", "quote's \"q\".jpg", "-n.jpg", "new\nline.jpg",
                                 std::string(251, 'n') + ".jpg", "latin1-\xe9.jpg"};
    for (const std::string& name : names) dir.write("Media/chat/" + name, "same content");
    const auto groups = DuplicateFinder::fileGroups(MediaScanner().scan(dir / "Media"));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].all().size(), std::size(names));
}

// Between the scan and the digest a file may go, change or be replaced; it then belongs to no group.
TEST(FileGroupsTest, FilesNoLongerAsScannedAreLeftOut) {
    test::TempDir dir;
    for (const char* name : {"keeper", "copy", "gone", "rewritten", "fifo", "unreadable"}) {
        const auto path = dir.write(std::string("Media/chat/") + name + ".jpg", "identical");
        test::setModified(path, 1000);
    }
    const auto items = MediaScanner().scan(dir / "Media");
    fs::remove(dir / "Media/chat/gone.jpg");
    dir.write("Media/chat/rewritten.jpg", "identical");  // same bytes again, but written after the scan
    fs::remove(dir / "Media/chat/fifo.jpg");
    ASSERT_EQ(::mkfifo((dir / "Media/chat/fifo.jpg").c_str(), 0644), 0);
    fs::permissions(dir / "Media/chat/unreadable.jpg", fs::perms::none);

    const test::EnforcedFilePermissions enforced;  // worker threads started from here inherit it
    const auto groups = DuplicateFinder::fileGroups(items);
    ASSERT_EQ(groups.size(), 1u);
    std::set<std::string> members;
    for (const auto& member : groups[0].all()) members.insert(member.url.filename());
    EXPECT_EQ(members, (std::set<std::string>{"keeper.jpg", "copy.jpg"}));
}

// Two names of one file (a hard link) are one file: removing one would free nothing. However the items reach
// the finder (two listings, a scan of each name), they never form a group of their own.
TEST(FileGroupsTest, TwoNamesOfOneFileAreNotCopies) {
    test::TempDir dir;
    const fs::path a = dir.write("Media/chat-1/a.jpg", "identical");
    const fs::path copy = dir.write("Media/chat-2/copy.jpg", "identical");
    fs::create_hard_link(a, dir / "Media/chat-2/a-again.jpg");
    for (const fs::path& file : {a, copy}) test::setModified(file, 1000);
    const std::vector<MediaItem> scanned = MediaScanner().scan(dir / "Media");

    struct Case {
        const char* name;
        std::vector<std::string> files;  // relative to Media, each taken from the file system as a scan would
        size_t groupSize;                // 0: no group
    };
    const Case cases[] = {
        {"two names", {"chat-1/a.jpg", "chat-2/a-again.jpg"}, 0},
        {"two names and a real copy", {"chat-1/a.jpg", "chat-2/a-again.jpg", "chat-2/copy.jpg"}, 2},
    };
    for (const Case& c : cases) {
        std::vector<MediaItem> items;
        for (const std::string& file : c.files) {
            struct stat info {};
            ASSERT_EQ(::stat((dir / "Media" / file).c_str(), &info), 0);
            items.push_back({dir / "Media" / file, info.st_size, MediaKind::image, Date::fromUnix(1000)});
        }
        const auto groups = DuplicateFinder::fileGroups(items);
        if (c.groupSize == 0) {
            EXPECT_TRUE(groups.empty()) << c.name;
        } else {
            ASSERT_EQ(groups.size(), 1u) << c.name;
            EXPECT_EQ(groups[0].all().size(), c.groupSize) << c.name;
            EXPECT_EQ(groups[0].reclaimableBytes(), 9) << c.name;
        }
    }
    // A scan lists the file once, so its one copy makes one group of two.
    const auto groups = DuplicateFinder::fileGroups(scanned);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].all().size(), 2u);
}

// A photo forwarded to several chats at once: the copies' fractions of a second are chance and differ each time
// they are made. Whatever fractions they get, and in whatever order the files were made and are listed, the
// extras of one date come by name (not by the folder that happens to sort first), then by path.
TEST(FileGroupsTest, ExtrasOfOneDateComeInTheSameOrderEveryTime) {
    const double original = 1'700'000'000.0;
    const double forwarded = original + 3 * 86'400;
    const std::vector<std::string> expectedExtras = {
        "a/IMG.jpg",  // equal names: by path
        "b/IMG.jpg",
        "447700900123@s.whatsapp.net/forwarded-14-0.jpg",
        "120363049876543210@g.us/forwarded-14-1.jpg",
        "120363041234567890@g.us/forwarded-14-2.jpg",
        "120363041234567890@g.us/A-later.jpg",  // a second later: after the others, whatever its name
    };
    // Each launch's fractions of a second, one per extra in the order above (the last is added to a second
    // more); the first ones fall against the expected order.
    const std::vector<std::vector<double>> launches = {
        {0.9, 0.8, 0.7, 0.6, 0.5, 0.0}, {0.3, 0.5, 0.1, 0.4, 0.2, 0.6}, {0.2, 0.1, 0.5, 0.3, 0.4, 0.1}};
    for (size_t launch = 0; launch < launches.size(); ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch));
        test::TempDir dir;
        std::vector<size_t> madeInOrder(expectedExtras.size());
        std::iota(madeInOrder.begin(), madeInOrder.end(), 0);
        std::mt19937 random(static_cast<unsigned>(launch));
        std::shuffle(madeInOrder.begin(), madeInOrder.end(), random);
        const fs::path keeper = dir.write("Media/Family/IMG-14.jpg", "the photo");
        test::setModified(keeper, original);
        for (size_t k : madeInOrder) {
            const fs::path copy = dir.write("Media/" + expectedExtras[k], "the photo");
            const bool later = k + 1 == expectedExtras.size();
            test::setModified(copy, forwarded + (later ? 1 : 0) + launches[launch][k]);
        }
        std::vector<MediaItem> items = MediaScanner().scan(dir / "Media");
        std::shuffle(items.begin(), items.end(), random);

        const auto groups = DuplicateFinder::fileGroups(items);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].keeper.id(), keeper.string());
        std::vector<std::string> extras;
        for (const MediaItem& extra : groups[0].extras)
            extras.push_back(fs::path(extra.id()).lexically_relative(dir / "Media").string());
        EXPECT_EQ(extras, expectedExtras);
    }
}
