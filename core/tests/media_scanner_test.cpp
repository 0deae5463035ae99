// WhatsApp's media folders and the scanner that turns a folder into media items, run on real folder trees.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "DuplicateFinder.h"
#include "Log.h"
#include "MediaScanner.h"
#include "TemporaryFile.h"
#include "Uuid.h"
#include "WhatsAppLocation.h"
#include "support/LogCapture.h"
#include "support/EnforcedFilePermissions.h"
#include "support/BindMount.h"
#include "support/TempDir.h"
#include "support/TemporaryHome.h"
#include "support/TmpfsMount.h"

using namespace tidlow;
namespace fs = std::filesystem;

namespace {

// Collects item ids in a set so scan order does not matter; the tests compare them with canonical
// path strings.
std::set<std::string> pathsOf(const std::vector<MediaItem>& items) {
    std::set<std::string> paths;
    for (const MediaItem& item : items) paths.insert(item.id());
    return paths;
}

using test::LogCapture;

// Returns the ScanError a scan throws; if the scan returns normally it records a failure and hands
// back a placeholder so the caller's loop can go on.
ScanError scanError(const fs::path& root) {
    try {
        MediaScanner().scan(root);
    } catch (const ScanError& error) {
        return error;
    }
    ADD_FAILURE() << "no ScanError for " << root;
    return ScanError::notFound("");
}

// An ASSERT inside a void helper only returns from the helper, so the calling test continues after
// a failure.
void makeFifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path; }

// Binding a Unix socket creates a socket file at the path; closing the descriptor leaves that file
// on disk.
void makeSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The name must fit with room for its terminator, since copy writes at most one byte less than
    // the field and the zeroed address supplies the final zero.
    ASSERT_LT(path.string().size(), sizeof(address.sun_path));
    path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << path;
    ::close(fd);
}

} // namespace

TEST(WhatsAppLocationTest, CasesNamesAndMediaFolders) {
    // Raw values are case-sensitive: only the exact lower-case forms map to a location.
    EXPECT_EQ(whatsAppLocationFromRawValue("whatsApp"), WhatsAppLocation::whatsApp);
    EXPECT_EQ(whatsAppLocationFromRawValue("business"), WhatsAppLocation::business);
    EXPECT_EQ(whatsAppLocationFromRawValue("WhatsApp"), std::nullopt);
    EXPECT_EQ(whatsAppLocationFromRawValue("Business"), std::nullopt);
    // Every location must survive a round trip through its raw value.
    for (WhatsAppLocation location : allWhatsAppLocations)
        EXPECT_EQ(whatsAppLocationFromRawValue(rawValue(location)), location);
    EXPECT_EQ(displayName(WhatsAppLocation::whatsApp), "WhatsApp on this computer");
    EXPECT_EQ(displayName(WhatsAppLocation::business), "WhatsApp Business on this computer");
    // The media folder is the home path joined with a fixed relative path; the home need not
    // exist.
    EXPECT_EQ(mediaFolder(WhatsAppLocation::whatsApp, "/home/ann"),
              fs::path("/home/ann/Library/Group Containers/group.net.whatsapp.WhatsApp.shared/Message/Media"));
    EXPECT_EQ(mediaFolder(WhatsAppLocation::business, "/home/ann"),
              fs::path("/home/ann/Library/Group Containers/group.net.whatsapp.WhatsAppSMB.shared/Message/Media"));
}

TEST(ScanErrorTest, EqualOnlyForSameCaseAndFolder) {
    EXPECT_EQ(ScanError::notFound("/a"), ScanError::notFound("/a"));
    // Equality needs both the same case and the same folder.
    EXPECT_FALSE(ScanError::notFound("/a") == ScanError::accessDenied("/a"));
    EXPECT_FALSE(ScanError::notFound("/a") == ScanError::notFound("/b"));
}

// Which files become items, with which values, and what the walk leaves alone.
TEST(MediaScannerTest, ItemsAndWhatIsPassedOver) {
    test::TempDir dir;
    const fs::path root = dir / "Media";
    // Items lie under the resolved root; the temporary folder itself may lie behind a link.
    const auto write = [&dir](const char* path, std::string_view bytes) { return fs::canonical(dir.write(path, bytes)); };
    const auto photo = write("Media/chat-1/photo.JPG", "jpeg bytes");
    const auto voice = write("Media/chat-1/voice.opus", "opus");
    const auto pdf = write("Media/chat-2/doc.pdf", "%PDF");
    const auto capitals = write("Media/chat-2/preview.THUMB", "thumb in capitals");  // only ".thumb" is skipped
    const auto inHidden = write("Media/.hidden-folder/clip.mp4", "video");           // hidden folders are walked
    const auto noExtension = write("Media/chat-2/README", "text");
    // Hidden files are not items, though hidden folders are walked.
    dir.write("Media/chat-1/.DS_Store", "hidden file");
    // A .thumb suffix in lower case is passed over.
    dir.write("Media/chat-1/photo.jpg.thumb", "thumbnail");
    // Empty files are passed over.
    dir.write("Media/chat-1/empty.jpg", "");
    // Package folders are not entered; the suffix check ignores case, as .APP shows.
    dir.write("Media/Old.photoslibrary/originals/a.jpg", "inside a package");
    dir.write("Media/Tool.APP/Contents/icon.png", "inside a package");
    // Reachable only through the folder link below, which the scan must not follow.
    dir.write("Outside/elsewhere.jpg", "outside the root");
    fs::create_symlink(dir / "Outside", root / "link-to-folder");
    // A link to a file is no item even when its target is one, so the PDF appears once.
    fs::create_symlink(pdf, root / "link-to-file.pdf");
    // A FIFO is not a regular file, whatever its extension.
    makeFifo(root / "chat-1/pipe.mp4");
    makeSocket(root / "chat-2/s.sock");
    // The fraction of a second must carry through to the item's date.
    test::setModified(photo, 1'600'000'000.25);

    LogCapture log;
    const std::vector<MediaItem> items = MediaScanner().scan(root);

    EXPECT_EQ(pathsOf(items), (std::set<std::string>{photo, voice, pdf, capitals, inHidden, noExtension}));
    std::map<std::string, MediaItem> byPath;
    for (const MediaItem& item : items) byPath.emplace(item.id(), item);
    // Size 10 is the byte count of "jpeg bytes", and .JPG gives an image because the extension
    // check ignores case.
    EXPECT_EQ(byPath.at(photo), (MediaItem{photo, 10, MediaKind::image, Date::fromUnix(1'600'000'000.25)}));
    EXPECT_EQ(byPath.at(voice).kind, MediaKind::audio);
    EXPECT_EQ(byPath.at(pdf).kind, MediaKind::document);
    EXPECT_EQ(byPath.at(capitals).kind, MediaKind::other);
    EXPECT_EQ(byPath.at(inHidden).kind, MediaKind::video);
    EXPECT_EQ(byPath.at(noExtension).kind, MediaKind::other);

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].category, "scan");
    EXPECT_EQ(lines[0].level, LogLevel::info);
    // Exactly one info line, counting items and naming the root by its last component.
    EXPECT_EQ(lines[0].message, "scanned 6 files under Media");
}

TEST(MediaScannerTest, EmptyFolderGivesNoItemsAndLogsZero) {
    test::TempDir dir;
    fs::create_directory(dir / "Empty");
    LogCapture log;
    // The trailing slash does not reach the log: the name is still "Empty".
    EXPECT_TRUE(MediaScanner().scan(dir / "Empty/").empty());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].message, "scanned 0 files under Empty");
}

// Missing and protected roots. The error carries the root exactly as it was asked for.
TEST(MediaScannerTest, RootErrors) {
    test::TempDir dir;
    dir.write("readable/file.jpg", "x");
    dir.write("protected/Media/chat/a.jpg", "x");
    fs::create_directory(dir / "unlistable");
    fs::create_symlink(dir / "unlistable", dir / "link-to-unlistable");
    fs::permissions(dir / "protected", fs::perms::none);
    fs::permissions(dir / "unlistable", fs::perms::none);
    const test::EnforcedFilePermissions enforced;

    struct Case {
        const char* name;
        fs::path root;
        ScanError::Case expected;
    };
    const Case cases[] = {
        {"missing in a readable folder", dir / "readable/Media", ScanError::Case::notFound},
        {"several missing levels", dir / "readable/a/b/c", ScanError::Case::notFound},
        {"a regular file", dir / "readable/file.jpg", ScanError::Case::notFound},
        {"trailing slash kept", dir.path().string() + "/readable/Media/", ScanError::Case::notFound},
        {"exists but cannot be listed", dir / "unlistable", ScanError::Case::accessDenied},
        {"link to an unlistable folder", dir / "link-to-unlistable", ScanError::Case::accessDenied},
        {"below a protected container", dir / "protected/Media", ScanError::Case::accessDenied},
        {"missing below a protected container", dir / "protected/Nope/Media", ScanError::Case::accessDenied},
    };
    for (const Case& c : cases) {
        const ScanError error = scanError(c.root);
        EXPECT_EQ(error.errorCase(), c.expected) << c.name;
        // Compared as strings so a kept trailing slash is checked too.
        EXPECT_EQ(error.folder().string(), c.root.string()) << c.name;
    }
}

TEST(MediaScannerTest, UnlistableSubFolderIsPassedOver) {
    test::TempDir dir;
    const auto kept = dir.write("Media/chat-1/a.jpg", "a");
    const auto after = dir.write("Media/chat-3/c.jpg", "c");
    dir.write("Media/chat-2/secret/b.jpg", "b");
    // Only chat-2 is closed; chat-3 is listed after it, so the walk must go on past the failure.
    fs::permissions(dir / "Media/chat-2", fs::perms::none);
    const test::EnforcedFilePermissions enforced;
    EXPECT_EQ(pathsOf(MediaScanner().scan(dir / "Media")), (std::set<std::string>{kept, after}));
    // Two bytes, "a" plus "c"; the closed folder adds nothing, while as a root by itself it gives
    // no total at all.
    EXPECT_EQ(MediaScanner::totalSize(dir / "Media"), 2);
    EXPECT_EQ(MediaScanner::totalSize(dir / "Media/chat-2"), std::nullopt);
}

TEST(MediaScannerTest, RootGivenThroughLinkYieldsTargetLocations) {
    test::TempDir dir;
    dir.write("real/Media/chat/a.jpg", "a");
    fs::create_symlink(dir / "real", dir / "link");
    const std::vector<MediaItem> items = MediaScanner().scan(dir / "link/Media");
    ASSERT_EQ(items.size(), 1u);
    // The temporary folder itself may lie behind a link (as /tmp can), so compare with the resolved target.
    EXPECT_EQ(items[0].url, fs::canonical(dir / "real/Media/chat/a.jpg"));
}

// Links up, to itself, back to the root, and a pair that point at each other; none is followed.
TEST(MediaScannerTest, LinkLoopsAreNotFollowed) {
    test::TempDir dir;
    const auto a = fs::canonical(dir.write("Media/chat/a.jpg", "a"));
    fs::create_symlink("..", dir / "Media/chat/up");
    fs::create_symlink(".", dir / "Media/chat/self");
    fs::create_symlink(dir / "Media", dir / "Media/chat/root");
    fs::create_symlink("ping", dir / "Media/pong");
    fs::create_symlink("pong", dir / "Media/ping");
    EXPECT_EQ(pathsOf(MediaScanner().scan(dir / "Media")), (std::set<std::string>{a.string()}));
    // One byte, from a.jpg alone.
    EXPECT_EQ(MediaScanner::totalSize(dir / "Media"), 1);
}

// Names are bytes to the file system: none of these may be lost or changed on the way.
TEST(MediaScannerTest, OddNamesSurvive) {
    test::TempDir dir;
    const std::string names[] = {
        "with space.jpg", "quote's \"double\".jpg", "-rf.jpg", "--help", "new\nline.jpg",
        std::string(251, 'n') + ".jpg",  // 255 bytes, the longest name
        "latin1-\xe9t\xe9.jpg",           // not UTF-8
        "emoji-\xf0\x9f\x98\x80.jpg",
    };
    std::set<std::string> expected;
    for (const std::string& name : names) expected.insert(fs::canonical(dir.write("Media/chat/" + name, name)));
    EXPECT_EQ(pathsOf(MediaScanner().scan(dir / "Media")), expected);
}

TEST(MediaScannerTest, DeepTree) {
    test::TempDir dir;
    fs::path deep = dir / "Media";
    // Three hundred levels named d0 to d9 in turn.
    for (int level = 0; level < 300; ++level) deep /= "d" + std::to_string(level % 10);
    fs::create_directories(deep);
    // The file is written relative to the temporary folder, so the deep path is made relative
    // first.
    const auto bottom = dir.write(fs::relative(deep / "bottom.jpg", dir.path()), "bottom");
    const auto top = dir.write("Media/top.jpg", "top");
    EXPECT_EQ(pathsOf(MediaScanner().scan(dir / "Media")),
              (std::set<std::string>{fs::canonical(bottom), fs::canonical(top)}));
    // Nine bytes: "bottom" is six and "top" is three.
    EXPECT_EQ(MediaScanner::totalSize(dir / "Media"), 9);
}

// Unlike a scan, the total counts every regular file: hidden, thumbnails, empty ones, the insides of packages.
TEST(MediaScannerTest, TotalSize) {
    test::TempDir dir;
    dir.write("Media/chat/a.jpg", "12345");
    dir.write("Media/chat/.hidden", "12");
    dir.write("Media/chat/a.jpg.thumb", "123");
    dir.write("Media/chat/empty", "");
    dir.write("Media/Lib.photoslibrary/x.jpg", "1234");
    makeFifo(dir / "Media/chat/pipe");
    fs::create_symlink(dir / "Media/chat/a.jpg", dir / "Media/link.jpg");
    fs::create_directory(dir / "Empty");
    fs::create_symlink(dir / "Media", dir / "link");

    // 5 + 2 + 3 + 0 + 4 = 14; the FIFO and the link to a.jpg add nothing.
    EXPECT_EQ(MediaScanner::totalSize(dir / "Media"), 14);
    // A root given through a link is followed to its target.
    EXPECT_EQ(MediaScanner::totalSize(dir / "link"), 14);
    EXPECT_EQ(MediaScanner::totalSize(dir / "Empty"), 0);
    EXPECT_EQ(MediaScanner::totalSize(dir / "missing"), std::nullopt);
    // A root that is a file, not a folder, has no total.
    EXPECT_EQ(MediaScanner::totalSize(dir / "Media/chat/a.jpg"), std::nullopt);
}

// Sparse files can claim sizes whose sum passes what 64 bits hold (a tmpfs takes files up to 2^63 - 1 bytes).
TEST(MediaScannerTest, TotalSizeOfHugeSparseFilesStopsAtTheMost) {
    test::TempDir dir;
    fs::create_directories(dir / "Media");
    test::TmpfsMount disk(dir / "Media");
    // Skips when a tmpfs cannot be mounted here, printing why.
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    // 2^62 + 2^61 each; two of them make 3 × 2^62, past the largest int64, so the total must stop
    // at that largest value.
    constexpr int64_t huge = (int64_t{1} << 62) + (int64_t{1} << 61);
    for (const char* name : {"a.mp4", "b.mp4"}) {
        dir.write(fs::path("Media") / name, "");
        fs::resize_file(dir / "Media" / name, static_cast<uintmax_t>(huge));
    }
    EXPECT_EQ(MediaScanner::totalSize(dir / "Media"), std::numeric_limits<int64_t>::max());
}

TEST(MediaScannerTest, LargeFilesLargestFirstEqualSizesInGivenOrder) {
    const std::vector<MediaItem> items = {
        {"/a", 10, MediaKind::image, {}}, {"/b", 30, MediaKind::video, {}}, {"/c", 9, MediaKind::image, {}},
        {"/d", 10, MediaKind::audio, {}}, {"/e", 20, MediaKind::other, {}},
    };
    std::vector<std::string> paths;
    for (const MediaItem& item : MediaScanner::largeFiles(items, 10)) paths.push_back(item.id());
    // Threshold 10 keeps sizes of 10 or more, so /c at 9 drops out; /a and /d tie at 10 and keep
    // their given order.
    EXPECT_EQ(paths, (std::vector<std::string>{"/b", "/e", "/a", "/d"}));
    // No item reaches 31 bytes.
    EXPECT_TRUE(MediaScanner::largeFiles(items, 31).empty());
}

// What lies in a Trash was thrown away: as an item it could be chosen as the keeper of its duplicates, and the
// last live copy be trashed as an extra.
TEST(MediaScannerTest, NothingInATrashIsAnItem) {
    test::TemporaryHome home;
    const auto write = [](const fs::path& file, std::string_view bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return fs::canonical(file);
    };
    const fs::path live = write(home.home() / "Pictures/photo.jpg", "photo");
    // .Trash- followed by a word is not a trash folder and stays an item.
    const fs::path notATrash = write(home.home() / "Drive/.Trash-me/kept.jpg", "photo");
    const fs::path trashes[] = {
        write(home.trash() / "files/photo.jpg", "photo"),  // the home trash, found by its place
        write(home.trash() / "info/photo.jpg.trashinfo", "[Trash Info]\nPath=/x\n"),
        write(home.home() / "Drive/.Trash-1000/files/photo.jpg", "photo"),
        write(home.home() / "Drive/.Trash-1001/info/photo.jpg.trashinfo", "[Trash Info]\nPath=/x\n"),
        write(home.home() / "Drive/.Trash/1000/files/photo.jpg", "photo"),
        write(home.home() / "Drive/.Trashes/501/photo.jpg", "photo"),
    };

    // Only the live photo and the look-alike are items; none of the trash files, or their info
    // files, is.
    EXPECT_EQ(pathsOf(MediaScanner().scan(home.home())), (std::set<std::string>{live, notATrash}));
    // A root inside a Trash has nothing in it to clean.
    for (const fs::path& file : trashes) EXPECT_TRUE(MediaScanner().scan(file.parent_path()).empty()) << file;
    EXPECT_TRUE(MediaScanner().scan(home.trash()).empty());
}

// A scan of a folder needs no home folder: without one there is just no home Trash to pass over. The scan
// runs in a child process with HOME unset and a user id that has no entry in the user database, over a tmpfs
// of its own mount namespace that the child's user can read.
TEST(MediaScannerTest, ScansWithoutAHomeFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to take a user id without an entry";
    // Counts down from a high id to find one with no user entry, giving up after ten thousand
    // tries.
    uid_t stranger = 3999999999u;
    while (::getpwuid(stranger) && stranger > 3999990000u) --stranger;
    ASSERT_EQ(::getpwuid(stranger), nullptr);
    // Exit codes from child to parent; noSetting turns into a skip instead of a failure.
    enum Outcome { scanned = 0, failed = 1, noSetting = 2 };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const fs::path media = "/mnt/tidlow-test-media";
        test::TmpfsMount disk("/mnt");
        // Exits instead of asserting, since gtest state in the forked child does not reach the
        // parent.
        if (!disk.mounted()) ::_exit(noSetting);
        std::error_code error;
        fs::create_directories(media / "chat", error);
        // Written while still root, before giving up the ids.
        std::ofstream(media / "chat/a.jpg") << "photo";
        ::unsetenv("HOME");
        ::unsetenv("XDG_DATA_HOME");
        // Groups are dropped before the group id, and the group id before the user id, because
        // after the user id changes the process may no longer change its groups.
        if (error || ::setgroups(0, nullptr) != 0 || ::setresgid(stranger, stranger, stranger) != 0 ||
            ::setresuid(stranger, stranger, stranger) != 0)
            ::_exit(noSetting);
        // _exit skips the child's copy of the exit handlers; any exception counts as a failed
        // scan.
        try {
            ::_exit(MediaScanner().scan(media).size() == 1 ? scanned : failed);
        } catch (...) {
            ::_exit(failed);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal fails here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == noSetting) GTEST_SKIP() << "no tmpfs or no other user here";
    EXPECT_EQ(WEXITSTATUS(status), scanned) << "the scan failed without a home folder";
}

// One file reached by two paths is one file: counted once, and never its own duplicate.
TEST(MediaScannerTest, OneFileReachedByTwoPathsIsOneItem) {
    test::TempDir dir;
    const fs::path a = fs::canonical(dir.write("Media/chat-1/a.jpg", "12345"));
    const fs::path b = fs::canonical(dir.write("Media/chat-1/b.jpg", "123"));
    fs::create_directories(dir / "Media/chat-2");
    // A hard link is a second name for a, so the scan must count a once: 5 + 3 = 8 bytes.
    fs::create_hard_link(a, dir / "Media/chat-2/a-again.jpg");

    std::vector<MediaItem> items = MediaScanner().scan(dir / "Media");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(ScanSummary::fromItems(items).totalBytes, 8);
    EXPECT_EQ(MediaScanner::totalSize(dir / "Media"), 8);

    // A folder mounted a second time inside the tree, and the tree mounted inside itself.
    fs::create_directories(dir / "Media/chat-3");
    fs::create_directories(dir / "Media/chat-1/loop");
    test::BindMount twice(dir / "Media/chat-1", dir / "Media/chat-3");
    // Bind mounts may be refused here; the test then ends with the reason.
    if (!twice.mounted()) GTEST_SKIP() << twice.reason();
    test::BindMount loop(dir / "Media", dir / "Media/chat-1/loop");
    ASSERT_TRUE(loop.mounted()) << loop.reason();
    // A single file mounted over another file: a second path of that file, which can neither be moved nor
    // replaced there.
    const fs::path cover = dir.write("Media/chat-2/covered.jpg", "covered");
    // Mounting b over cover makes cover a second path of b.
    test::BindMount overFile(b, cover);
    ASSERT_TRUE(overFile.mounted()) << overFile.reason();
    items = MediaScanner().scan(dir / "Media");
    EXPECT_EQ(pathsOf(items), (std::set<std::string>{a.string(), b.string()}));
    EXPECT_EQ(ScanSummary::fromItems(items).totalBytes, 8);
    EXPECT_EQ(MediaScanner::totalSize(dir / "Media"), 8);
    // Each file is seen once, so it cannot be its own duplicate.
    EXPECT_TRUE(DuplicateFinder::fileGroups(items).empty());
}

// A compression killed midway leaves its hidden copy beside the original; the next scan takes it away. Only
// our own temporaries that no running program holds go: everything that merely looks like one stays.
TEST(MediaScannerTest, AbandonedTemporariesAreSweptAndNothingElse) {
    test::TempDir dir;
    const std::string uuid = makeUuidString();
    std::string lowerUuid = uuid;
    // The lower-case copy must not be swept, so only the identifier's generated case counts.
    std::transform(lowerUuid.begin(), lowerUuid.end(), lowerUuid.begin(), [](unsigned char c) { return std::tolower(c); });
    const fs::path chat = dir / "Media/chat";
    fs::create_directories(chat);
    const fs::path photo = dir.write("Media/chat/photo.jpg", "photo");
    // A live run's copy, locked as long as the object lives.
    const TemporaryFile live(chat, ".jpg");
    const fs::path liveTemporary = live.path();
    std::ofstream(liveTemporary) << "being written";

    struct Case {
        const char* name;
        fs::path path;
        std::function<void(const fs::path&)> make;
        bool swept;
    };
    const auto plain = [](const fs::path& path) { std::ofstream(path) << "bytes"; };
    // Only regular files named .tidlow- plus a full identifier, with or without an extension, are
    // swept; any other form, or any other file type, stays.
    const Case cases[] = {
        {"abandoned photo copy", chat / (".tidlow-" + makeUuidString() + ".jpg"), plain, true},
        {"abandoned copy without extension", chat / (".tidlow-" + makeUuidString()), plain, true},
        {"abandoned saved copy", dir / ("Media/.tidlow-" + makeUuidString() + ".tmp"), plain, true},
        {"abandoned empty copy", chat / (".tidlow-" + makeUuidString() + ".mp4"), [](const fs::path& path) {
             // An empty temporary is swept too, unlike the scan skipping empty files as items.
             std::ofstream{path};
         }, true},
        {"held by a live run", liveTemporary, [](const fs::path&) {}, false},
        {"look-alike word", chat / ".tidlow-notes", plain, false},
        {"visible name ending like one", chat / ("x.tidlow-" + uuid), plain, false},
        {"lower-case identifier", chat / (".tidlow-" + lowerUuid + ".jpg"), plain, false},
        {"identifier cut short", chat / (".tidlow-" + uuid.substr(0, 35)), plain, false},
        {"text glued to the identifier", chat / (".tidlow-" + uuid + "x"), plain, false},
        {"bare dot after the identifier", chat / (".tidlow-" + uuid + "."), plain, false},
        {"a user's hidden file", chat / ".hidden.jpg", plain, false},
        {"a folder so named", chat / (".tidlow-" + makeUuidString()), [](const fs::path& path) {
             fs::create_directories(path / "inside");
         }, false},
        {"a link so named to the user's photo", chat / (".tidlow-" + makeUuidString() + ".jpg"),
         [&photo](const fs::path& path) { fs::create_symlink(photo, path); }, false},
        {"a FIFO so named", chat / (".tidlow-" + makeUuidString()), [](const fs::path& path) { makeFifo(path); },
         false},
    };
    // Each case makes its own object before the single scan.
    for (const Case& c : cases) c.make(c.path);

    const std::vector<MediaItem> items = MediaScanner().scan(dir / "Media");

    // A visible file is the user's, whatever its name.
    EXPECT_EQ(pathsOf(items), (std::set<std::string>{fs::canonical(photo).string(),
                                                      (fs::canonical(chat) / ("x.tidlow-" + uuid)).string()}));
    // Swept means nothing at all is left at the path, not even a link.
    for (const Case& c : cases) EXPECT_EQ(!test::somethingAt(c.path), c.swept) << c.name;
    // The link case must remove at most the link, never the user's photo behind it.
    EXPECT_EQ(test::readFile(photo), "photo");
    EXPECT_EQ(test::readFile(liveTemporary), "being written");
}

TEST(MediaScannerTest, UnchangedSinceTheScan) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        bool unchanged;
    };
    const Case cases[] = {
        {"untouched", [](const fs::path&) {}, true},
        {"longer", [](const fs::path& f) { std::ofstream(f, std::ios::app) << "more"; }, false},
        {"same size, new date", [](const fs::path& f) { test::setModified(f, 1'700'000'000); }, false},
        {"gone", [](const fs::path& f) { fs::remove(f); }, false},
        {"a link in its place", [](const fs::path& f) {
             const fs::path moved = f.string() + ".moved";
             fs::rename(f, moved);
             fs::create_symlink(moved, f);
         }, false},
    };
    for (const Case& c : cases) {
        // Five bytes and a fixed date per case; the parent folder grows each round, so the item is
        // found by file name.
        const fs::path file = dir.write(std::string("Media/") + c.name + ".jpg", "12345");
        test::setModified(file, 1'600'000'000.5);
        const std::vector<MediaItem> items = MediaScanner().scan(file.parent_path());
        const auto item = std::find_if(items.begin(), items.end(),
                                       [&](const MediaItem& i) { return i.url.filename() == file.filename(); });
        ASSERT_NE(item, items.end()) << c.name;
        // The change is made at the path the scan reported.
        c.change(item->url);
        // A link with the same target, size and date still counts as changed, so the check does
        // not follow links.
        EXPECT_EQ(MediaScanner::isUnchanged(*item), c.unchanged) << c.name;
    }
}
