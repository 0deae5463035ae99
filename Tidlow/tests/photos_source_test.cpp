// The Photos source on a real Pictures folder made by each test: which items it lists, their duplicates,
// clutter and look-alikes, removing and compressing them through the library's confirmed change, previews,
// thumbnails and saved originals, and what missing, unreadable, vanishing, oddly named and mislabelled files
// do. A scripted library stands in only where a folder cannot show the case.
// First: libvips brings glib, whose "signals" fields Qt's keyword macro would break.
#include "support/Pictures.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <semaphore>
#include <set>
#include <string>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QThreadPool>

#include "Compressor.h"
#include "StreamingDigest.h"
#include "photos/LibraryPhotosSource.h"
#include "photos/PhotoMetadata.h"
#include "photos/PhotosSourceError.h"
#include "photos/PicturesChange.h"
#include "photos/PicturesFolder.h"
#include "photos/PicturesIdentifier.h"
#include "photos/PicturesLibrary.h"
#include "platform/BackgroundPool.h"
#include "support/BindMount.h"
#include "support/LogCapture.h"
#include "support/ModelTestSupport.h"
#include "support/PoolFilePermissions.h"
#include "support/PoolTmpfsMount.h"
#include "support/ScriptedChangeConfirmer.h"
#include "support/ScriptedPhotoLibrary.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "support/TemporaryHome.h"
#include "support/TestMedia.h"
#include "support/TmpfsMount.h"
#include "support/UserGroups.h"

using namespace tidlow;
using namespace tidlow::test;
namespace fs = std::filesystem;

namespace {

fs::path trashFiles() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "files"; }

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) names.insert(entry.path().filename().string());
    return names;
}

std::vector<std::string> filenamesOf(const std::vector<PhotoItem>& items) {
    std::vector<std::string> names;
    for (const PhotoItem& item : items) names.push_back(item.filename);
    return names;
}

const PhotoItem& named(const std::vector<PhotoItem>& items, const std::string& filename) {
    for (const PhotoItem& item : items)
        if (item.filename == filename) return item;
    throw std::runtime_error("no item named " + filename);
}

/// The text of the error the task ends with; empty when it succeeds. (The error is caught inside a coroutine:
/// one that reaches QCoro's waitFor leaves it waiting.)
template <typename T>
std::string failureText(QCoro::Task<T>&& task) {
    const auto run = [](QCoro::Task<T> running) -> QCoro::Task<std::string> {
        try {
            co_await std::move(running);
        } catch (const std::exception& error) {
            co_return std::string(error.what());
        }
        co_return std::string();
    };
    return await(run(std::move(task)));
}

std::vector<std::string> logged(const LogCapture& log, LogLevel level) {
    std::vector<std::string> lines;
    for (const LogLine& line : log.lines())
        if (line.category == "photos" && line.level == level) lines.push_back(line.message);
    return lines;
}

/// A Pictures folder with its library and source, a confirmer that says yes, and temporary, cache and runtime
/// folders of its own.
class PhotosSourceTest : public ::testing::Test {
protected:
    PhotosSourceTest() {
        startVips();
        fs::create_directories(temporary / "tmp");
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
    }

    fs::path photo(const std::string& relative, int width = 640, int height = 480) {
        const fs::path file = pictures / relative;
        fs::create_directories(file.parent_path());
        drawPhoto(file, {width, height});
        return file;
    }
    fs::path bytes(const std::string& relative, const std::string& content) {
        return temporary.write(fs::path("Pictures") / relative, content);
    }
    std::vector<PhotoItem> scan() { return await(source.scan()); }

    TemporaryHome home;  // a Trash of this test's own
    TempDir temporary;
    fs::path pictures = temporary / "Pictures";
    fs::path runtime = temporary / "run";  ///< the user's own runtime folder, in memory: never for copies
    fs::path cache = temporary / "cache";  ///< the user's own cache folder, on disk
    ScopedEnvironment environment{{"TMPDIR", (temporary / "tmp").string()},
                                  {"XDG_RUNTIME_DIR", runtime.string()},
                                  {"XDG_CACHE_HOME", cache.string()}};
    std::shared_ptr<ScriptedChangeConfirmer> confirmer = std::make_shared<ScriptedChangeConfirmer>();
    std::shared_ptr<PicturesLibrary> library = std::make_shared<PicturesLibrary>(pictures, confirmer);
    LibraryPhotosSource source{library};
};

// Listing

TEST_F(PhotosSourceTest, ListsWhatsAppAlbumsFirstThenMatchingNamesEachOnce) {
    const TempDir outside;
    outside.write("IMG-20240101-WA0900.jpg", "outside");
    fs::create_directories(outside / "folder");
    outside.write("folder/IMG-20240101-WA0901.jpg", "outside");

    bytes("whatsapp/holiday.jpg", "a");
    bytes("whatsapp/Sub/IMG-20240101-WA0009.jpg", "bb");
    bytes("whatsapp/notes.txt", "not a photo");
    bytes("WhatsApp Images/beach.jpg", "c");
    bytes("WhatsApp Images/IMG-20240101-WA0001.jpg", "dd");
    bytes("WhatsApp /kept.jpg", "x");  // a trailing blank: not the album
    bytes("Camera/IMG-20240102-WA0002.jpg", "eee");
    bytes("Camera/VID-20240102-WA12.mp4", "ffff");
    bytes("Camera/STK-20240102-WA0003 (2).webp", "g");
    bytes("Camera/PTT-20240102-WA0004.opus", "voice notes are no photos");
    for (const std::string name : {"img-20240102-wa0005.jpg", "IMG_20240102_WA0006.jpg", "IMG-2024010-WA0007.jpg",
                                   "IMG-20240102-WA.jpg", "x IMG-20240102-WA0008.jpg"})
        bytes("Camera/" + name, "no");
    bytes(".hidden/IMG-20240103-WA0010.jpg", "hidden");
    bytes("Camera/.IMG-20240103-WA0011.jpg", "hidden");
    bytes("WHATSAPP/second album.png", "h");
    fs::create_symlink(outside / "IMG-20240101-WA0900.jpg", pictures / "Camera/IMG-20240101-WA0902.jpg");
    fs::create_symlink(outside / "folder", pictures / "Linked");
    fs::create_symlink(outside.path(), pictures / "whatsapp/outside");

    LogCapture log;
    const std::vector<PhotoItem> items = scan();
    EXPECT_EQ(filenamesOf(items),
              (std::vector<std::string>{"second album.png", "IMG-20240101-WA0009.jpg", "holiday.jpg",
                                        "IMG-20240102-WA0002.jpg", "STK-20240102-WA0003 (2).webp",
                                        "VID-20240102-WA12.mp4", "IMG-20240101-WA0001.jpg"}));
    EXPECT_EQ(named(items, "VID-20240102-WA12.mp4").kind, MediaKind::video);
    EXPECT_EQ(named(items, "VID-20240102-WA12.mp4").size, 4);
    EXPECT_EQ(named(items, "holiday.jpg").kind, MediaKind::image);
    std::set<std::string> ids;
    for (const PhotoItem& item : items) ids.insert(item.localIdentifier);
    EXPECT_EQ(ids.size(), items.size());
    EXPECT_EQ(logged(log, LogLevel::info), (std::vector<std::string>{"found 7 WhatsApp items in Pictures"}));
}

// One file reached by two paths (a hard link, a folder mounted a second time) is one item: counted once and
// never its own duplicate, as in a scan of folders.
TEST_F(PhotosSourceTest, OneFileReachedByTwoPathsIsOneItem) {
    const fs::path photo = bytes("WhatsApp/IMG-20240101-WA0001.jpg", "only copy");
    bytes("WhatsApp/IMG-20240101-WA0002.jpg", "other");
    fs::create_directories(pictures / "Camera");
    fs::create_hard_link(photo, pictures / "Camera/IMG-20240101-WA0009.jpg");

    std::vector<PhotoItem> items = scan();
    EXPECT_EQ(filenamesOf(items).size(), 2u);
    EXPECT_TRUE(await(source.duplicateGroups(items)).empty());

    // The album mounted again inside the library, and the library inside itself.
    fs::create_directories(pictures / "WhatsApp Images");
    fs::create_directories(pictures / "WhatsApp/loop");
    BindMount again(pictures / "WhatsApp", pictures / "WhatsApp Images");
    if (!again.mounted()) GTEST_SKIP() << again.reason();
    BindMount loop(pictures, pictures / "WhatsApp/loop");
    ASSERT_TRUE(loop.mounted()) << loop.reason();
    items = scan();
    EXPECT_EQ(filenamesOf(items).size(), 2u);
    EXPECT_TRUE(await(source.duplicateGroups(items)).empty());
}

/// Lowers the limit of open files of the process while it lives.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t files) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(files, saved_.rlim_cur);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

// A chain of folders far deeper than the process may open files at once is walked to its bottom, and a folder
// that cannot be read is passed over and said so.
TEST_F(PhotosSourceTest, DeepFoldersAreWalkedToTheBottomAndUnreadableOnesReported) {
    constexpr int depth = 700;
    bytes("WhatsApp/IMG-20240101-WA0001.jpg", "top");
    bytes("Locked/IMG-20240101-WA0003.jpg", "locked away");
    // Made one level at a time from the open folder above, as the whole path would pass what a path may hold.
    int folder = ::open(pictures.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (int level = 0; level < depth; ++level) {
        ASSERT_EQ(::mkdirat(folder, "d", 0755), 0);
        const int child = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        ASSERT_GE(child, 0);
        folder = child;
    }
    const int file = ::openat(folder, "IMG-20240101-WA0002.jpg", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "bottom", 6), 6);
    ::close(file);
    ::close(folder);
    fs::permissions(pictures / "Locked", fs::perms::none);

    std::vector<PhotoItem> items;
    LogCapture log;
    {
        OpenFileLimit limit(256);
        PoolFilePermissions obeyPermissions;
        items = scan();
    }
    fs::permissions(pictures / "Locked", fs::perms::owner_all);
    EXPECT_EQ(filenamesOf(items), (std::vector<std::string>{"IMG-20240101-WA0001.jpg", "IMG-20240101-WA0002.jpg"}));
    EXPECT_EQ(logged(log, LogLevel::error),
              (std::vector<std::string>{"could not read 1 folders of the Pictures library; passed over"}));
}

// Many albums side by side are listed in the walk's order although their folders are read side by side, with
// no more of them open at once than the process may open.
TEST_F(PhotosSourceTest, ManyAlbumsAreListedInOrderWithFewFoldersOpen) {
    constexpr int albums = 300;
    std::vector<std::string> expected;
    for (int i = 0; i < albums; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%04d", i);
        const std::string name = std::string("IMG-20240101-WA") + number + ".jpg";
        bytes(std::string("Album ") + number + "/" + name, name);
        expected.push_back(name);
    }
    std::vector<PhotoItem> items;
    LogCapture log;
    {
        OpenFileLimit limit(128);
        items = scan();
    }
    EXPECT_EQ(filenamesOf(items), expected);
    EXPECT_TRUE(logged(log, LogLevel::error).empty());
}

// What runs while a folder is read may leave errno set without anything failing (allocating memory can): the
// folder is still read whole, and no folder is reported unreadable.
TEST_F(PhotosSourceTest, ErrnoLeftSetWhileAFolderIsReadIsNoFailure) {
    bytes("WhatsApp/IMG-20240101-WA0001.jpg", "one");
    bytes("WhatsApp/IMG-20240101-WA0002.jpg", "two");
    const PicturesFolder::Descriptor root = PicturesFolder::openRoot(pictures);
    ASSERT_TRUE(root);
    const ListingFilter setsErrno{nullptr, [](std::string_view) {
                                      errno = EAGAIN;
                                      return true;
                                  }};
    LogCapture log;
    const LibraryListing listing =
        PicturesFolder::list(root.get(), setsErrno, [](int) -> std::optional<Date> { return std::nullopt; });
    EXPECT_EQ(listing.assets.size(), 2u);
    EXPECT_TRUE(logged(log, LogLevel::error).empty());
}

TEST_F(PhotosSourceTest, DatesComeFromExifElseTheFileAndLivePhotosAreOneItem) {
    const fs::path taken = photo("WhatsApp/IMG-20240101-WA0001.jpg");
    ASSERT_TRUE(PhotoMetadata::writeExif(taken, Date::fromUnix(1600000000), PhotoPlace{48.85, 2.35, 35}));
    setModified(taken, 1700000000);
    setModified(bytes("WhatsApp/IMG-20240101-WA0002.jpg", "plain"), 1500000000.5);
    photo("WhatsApp/live.jpg");
    bytes("WhatsApp/live.mov", "the moving part");

    const std::vector<PhotoItem> items = scan();
    EXPECT_EQ(filenamesOf(items),
              (std::vector<std::string>{"IMG-20240101-WA0001.jpg", "IMG-20240101-WA0002.jpg", "live.jpg"}));
    EXPECT_EQ(named(items, "IMG-20240101-WA0001.jpg").modified, Date::fromUnix(1600000000));
    EXPECT_EQ(named(items, "IMG-20240101-WA0002.jpg").modified, Date::fromUnix(1500000000.5));
    EXPECT_EQ(named(items, "live.jpg").size, static_cast<int64_t>(fs::file_size(pictures / "WhatsApp/live.jpg")));
}

// A video is the Live Photo video of one photo at most, the first of its base name, and only a regular file is
// one: removing the other photo leaves the video, and the photo kept beside an extra copy stays as listed.
TEST_F(PhotosSourceTest, AVideoGoesWithTheFirstPhotoOfItsNameOnlyAndOnlyARegularFileIsOne) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& at, const fs::path& elsewhere)> makeVideo;
        bool pairs;
    };
    const Case cases[] = {
        {"a video", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "the moving part"; }, true},
        {"a link to a video", [](const fs::path& at, const fs::path& elsewhere) {
             std::ofstream(elsewhere) << "the moving part";
             fs::create_symlink(elsewhere, at);
         }, false},
        {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, false},
        {"a FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, false},
    };
    const fs::path folder = pictures / "WhatsApp";
    const fs::path video = folder / "IMG_1.MOV";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto makeFolder = [&] {
            fs::remove_all(pictures);
            fs::remove_all(trashFiles().parent_path());
            fs::remove(temporary / "elsewhere.mov");
            bytes("WhatsApp/IMG_1.JPG", "the photo");
            bytes("WhatsApp/IMG_1.png", "the photo as png");
            c.makeVideo(video, temporary / "elsewhere.mov");
        };
        makeFolder();
        std::vector<PhotoItem> items = scan();
        ASSERT_EQ(filenamesOf(items), (std::vector<std::string>{"IMG_1.JPG", "IMG_1.png"}));
        const LibraryListing listing = library->list({});
        for (const PhotoAsset& asset : listing.assets) {
            const bool owner = asset.resources.front().originalFilename == "IMG_1.JPG";
            EXPECT_EQ(asset.isLivePhoto, owner && c.pairs) << asset.localIdentifier;
            EXPECT_EQ(asset.resources.size(), owner && c.pairs ? 2u : 1u) << asset.localIdentifier;
        }
        const std::vector<PhotoAsset> fetched =
            library->assets({named(items, "IMG_1.JPG").localIdentifier, named(items, "IMG_1.png").localIdentifier});
        ASSERT_EQ(fetched.size(), 2u);
        EXPECT_EQ(fetched[0].isLivePhoto, c.pairs);
        EXPECT_FALSE(fetched[1].isLivePhoto);

        // Removing the photo that does not own the video leaves the video.
        EXPECT_TRUE(await(source.deleteItems({named(items, "IMG_1.png")}, {})).empty());
        EXPECT_TRUE(somethingAt(video));
        EXPECT_EQ(namesIn(trashFiles()), (std::set<std::string>{"IMG_1.png"}));

        // The owner removed as an extra copy of the other: the video goes with it (when it is its video), and
        // the kept photo is still as the scan saw it.
        makeFolder();
        items = scan();
        const PhotoItem extra = named(items, "IMG_1.JPG");
        const PhotoItem kept = named(items, "IMG_1.png");
        EXPECT_TRUE(await(source.deleteItems({extra}, {{extra.localIdentifier, {kept}}})).empty());
        EXPECT_EQ(somethingAt(video), !c.pairs);
        EXPECT_EQ(namesIn(trashFiles()), c.pairs ? (std::set<std::string>{"IMG_1.JPG", "IMG_1.MOV"})
                                                 : (std::set<std::string>{"IMG_1.JPG"}));
        EXPECT_TRUE(await(source.deleteItems({kept}, {})).empty());
        EXPECT_FALSE(fs::exists(folder / "IMG_1.png"));
    }
}

TEST_F(PhotosSourceTest, MissingLibraryIsEmptyAndUnreadableLibraryIsDenied) {
    EXPECT_TRUE(scan().empty());

    bytes("WhatsApp/IMG-20240101-WA0001.jpg", "a");
    fs::permissions(pictures, fs::perms::none);
    {
        PoolFilePermissions obeyPermissions;
        EXPECT_EQ(failureText(source.scan()), "Tidlow can't see your Pictures library. Make sure your Pictures "
                                              "folder exists and that Tidlow may read it.");
    }
    fs::permissions(pictures, fs::perms::owner_all);
}

TEST_F(PhotosSourceTest, NamesThatAreNotUtf8AreListedSavedAndPreviewedAsTheyAre) {
    const std::string name = "IMG-20240101-WA0001-\xff\xfe.jpg";
    bytes("Camera/" + name, "raw bytes");
    const std::vector<PhotoItem> items = scan();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].filename, name);
    for (const char c : items[0].localIdentifier) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << items[0].localIdentifier;

    const TempDir saved;
    EXPECT_EQ(await(source.exportOriginals(items, saved.path())), (PhotosSource::ExportResult{1, 9}));
    EXPECT_EQ(readFile(saved / name), "raw bytes");
    const std::optional<fs::path> preview = await(source.exportForPreview(items[0].localIdentifier));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->filename().string(), name);
    EXPECT_EQ(readFile(*preview), "raw bytes");
}

// Duplicates

TEST_F(PhotosSourceTest, DuplicatesGroupEqualContentOfOneSizeWithTheOldestAsKeeper) {
    setModified(bytes("WhatsApp/IMG-20240101-WA0001.jpg", "same"), 2000);
    setModified(bytes("WhatsApp/IMG-20240101-WA0002.jpg", "same"), 1000);
    setModified(bytes("WhatsApp/IMG-20240101-WA0003.jpg", "diff"), 500);
    // Dated apart: files written one after the other can share a timestamp (the clock the file system
    // stamps with ticks coarsely), and equal dates would leave the keeper to the path order.
    setModified(bytes("WhatsApp/VID-20240101-WA0004.mp4", "video bytes"), 3000);
    setModified(bytes("Other/VID-20240101-WA0005.mp4", "video bytes"), 4000);
    bytes("WhatsApp/IMG-20240101-WA0006.jpg", "unique size");
    const std::vector<PhotoItem> items = scan();

    const std::vector<DuplicateGroup<PhotoItem>> groups = await(source.duplicateGroups(items));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].keeper.filename, "VID-20240101-WA0004.mp4");
    EXPECT_EQ(filenamesOf(groups[0].extras), (std::vector<std::string>{"VID-20240101-WA0005.mp4"}));
    EXPECT_EQ(groups[1].keeper.filename, "IMG-20240101-WA0002.jpg");
    EXPECT_EQ(filenamesOf(groups[1].extras), (std::vector<std::string>{"IMG-20240101-WA0001.jpg"}));
    EXPECT_EQ(groups[1].digest, "0967115f2813a3541eaef77de9d9d5773f1c0c04314b0bbfe4ff3b3b1c55b5d5");

    // A file that vanished since the listing, or was rewritten to another size, is in no group.
    fs::remove(pictures / "WhatsApp/IMG-20240101-WA0001.jpg");
    EXPECT_EQ(await(source.duplicateGroups(items)).size(), 1u);
}

TEST(PhotosSourceScripted, OnlySharedSizesAreReadAndUnreadableResourcesGetNoDigest) {
    auto library = std::make_shared<ScriptedPhotoLibrary>();
    library->add("a", "IMG-20240101-WA0001.jpg", "same");
    library->add("b", "IMG-20240101-WA0002.jpg", "same");
    library->add("c", "IMG-20240101-WA0003.jpg", "same", /*readable=*/false);
    library->add("d", "IMG-20240101-WA0004.jpg", "alone in its size");
    LibraryPhotosSource source(library);
    const std::vector<PhotoItem> items = await(source.scan());
    ASSERT_EQ(items.size(), 4u);
    const auto groups = await(source.duplicateGroups(items));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].all().size(), 2u);
    EXPECT_EQ(library->opened.load(), 2);  // "d" is never read, "c" cannot be
}

// Clutter and look-alikes

TEST_F(PhotosSourceTest, ClutterMeasuresPhotosOneByOneWithProgressAndStops) {
    const fs::path dark = pictures / "WhatsApp/IMG-20240101-WA0001.jpg";
    fs::create_directories(dark.parent_path());
    saveJpeg(uniformPicture(800, 600, 3), dark);
    photo("WhatsApp/IMG-20240101-WA0002.jpg", 1600, 1200);
    bytes("WhatsApp/IMG-20240101-WA0003.jpg", "not a picture at all");
    bytes("WhatsApp/VID-20240101-WA0004.mp4", "video");
    const std::vector<PhotoItem> items = scan();

    std::vector<std::pair<int64_t, int64_t>> reports;
    const auto kinds = await(source.clutter(
        items, [&](int64_t done, int64_t total) { reports.emplace_back(done, total); }, [] { return false; }));
    ASSERT_EQ(kinds.size(), 2u);  // not the file that is no picture, nor the video
    EXPECT_EQ(kinds.at(named(items, "IMG-20240101-WA0001.jpg").localIdentifier), std::set{ClutterKind::dark});
    EXPECT_TRUE(kinds.count(named(items, "IMG-20240101-WA0002.jpg").localIdentifier));
    EXPECT_EQ(reports, (std::vector<std::pair<int64_t, int64_t>>{{1, 3}, {2, 3}}));

    reports.clear();
    EXPECT_TRUE(await(source.clutter(items, [&](int64_t d, int64_t t) { reports.emplace_back(d, t); },
                                     [] { return true; }))
                    .empty());
    EXPECT_TRUE(await(source.similarGroups(items, [&](int64_t d, int64_t t) { reports.emplace_back(d, t); },
                                           [] { return true; }))
                    .empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(PhotosSourceTest, LookAlikesOfOneByteSizeAreLeftToTheDuplicates) {
    const fs::path first = photo("WhatsApp/IMG-20240101-WA0001.jpg", 1200, 900);
    photo("WhatsApp/IMG-20240101-WA0002.jpg", 800, 600);  // the same picture, smaller
    fs::create_directories(pictures / "Other");
    fs::copy_file(first, pictures / "Other/IMG-20240101-WA0003.jpg");
    photo("Other/IMG-20240101-WA0004.png", 640, 480);
    bytes("Other/VID-20240101-WA0005.mp4", "video");
    // Two copies of one photo alone: one byte size, so no look-alike group.
    const fs::path lone = pictures / "Lone/IMG-20240101-WA0006.jpg";
    fs::create_directories(lone.parent_path());
    saveJpeg(textPicture(600, 900, "Dinner at eight", 40), lone);
    fs::copy_file(lone, pictures / "Lone/IMG-20240101-WA0007.jpg");
    const std::vector<PhotoItem> items = scan();

    int64_t lastDone = 0;
    const auto groups = await(source.similarGroups(items, [&](int64_t done, int64_t) { lastDone = done; },
                                                   [] { return false; }));
    ASSERT_EQ(groups.size(), 1u);
    std::set<std::string> names;
    for (const std::string& id : groups[0])
        for (const PhotoItem& item : items)
            if (item.localIdentifier == id) names.insert(item.filename);
    EXPECT_TRUE(names.count("IMG-20240101-WA0001.jpg") && names.count("IMG-20240101-WA0002.jpg") &&
                names.count("IMG-20240101-WA0003.jpg"))
        << groups[0].size();
    EXPECT_EQ(lastDone, 6);
}

// Removing

TEST_F(PhotosSourceTest, RemovingAsksOnceAndMovesFilesToTheTrashLivePhotoWithItsVideo) {
    bytes("WhatsApp/IMG-20240101-WA0001.jpg", "one");
    photo("WhatsApp/live.jpg");
    bytes("WhatsApp/live.mov", "motion");
    bytes("WhatsApp/keep.jpg", "kept");
    const std::vector<PhotoItem> items = scan();
    EXPECT_TRUE(await(source.deleteItems({named(items, "IMG-20240101-WA0001.jpg"), named(items, "live.jpg")}, {}))
                    .empty());

    ASSERT_EQ(confirmer->questions.size(), 1u);
    EXPECT_EQ(confirmer->questions[0].title, "Remove 2 items from your Pictures library?");
    EXPECT_EQ(confirmer->questions[0].detail, "Removed items go to the Trash, from where you can restore them.");
    EXPECT_EQ(namesIn(pictures / "WhatsApp"), (std::set<std::string>{"keep.jpg"}));
    EXPECT_EQ(namesIn(trashFiles()), (std::set<std::string>{"IMG-20240101-WA0001.jpg", "live.jpg", "live.mov"}));
}

// An extra copy goes only while a copy kept of its group is still there as the scan saw it: otherwise the
// last copy of a photo would go as an "extra".
TEST_F(PhotosSourceTest, ExtraCopyStaysWhenNoKeptCopyIsLeft) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& keeper, const fs::path& other)> meanwhile;
        bool wholeGroup;  // every copy selected: the user's choice, not checked
        bool extraGoes;
    };
    const std::vector<Case> cases = {
        {"keeper untouched", [](const fs::path&, const fs::path&) {}, false, true},
        {"keeper deleted", [](const fs::path& keeper, const fs::path&) { fs::remove(keeper); }, false, false},
        {"keeper rewritten at another size",
         [](const fs::path& keeper, const fs::path&) { std::ofstream(keeper, std::ios::trunc) << "rewritten since"; }, false, false},
        {"one of two kept copies deleted", [](const fs::path& keeper, const fs::path&) { fs::remove(keeper); }, false,
         true},
        {"whole group selected, keeper deleted", [](const fs::path& keeper, const fs::path&) { fs::remove(keeper); },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(pictures);
        fs::remove_all(trashFiles());
        confirmer->questions.clear();
        const bool threeCopies = std::string(c.name) == "one of two kept copies deleted";
        const fs::path keeper = bytes("WhatsApp/IMG-20240101-WA0001.jpg", "same photo");
        const fs::path extra = bytes("WhatsApp/IMG-20240101-WA0002.jpg", "same photo");
        const fs::path other = threeCopies ? bytes("Other/IMG-20240101-WA0003.jpg", "same photo") : fs::path();
        const std::vector<PhotoItem> items = scan();
        std::vector<PhotoItem> going{named(items, extra.filename().string())};
        PhotosSource::CopiesKept kept;
        if (c.wholeGroup) going.push_back(named(items, keeper.filename().string()));
        else kept[going[0].localIdentifier] = {named(items, keeper.filename().string())};
        if (threeCopies) kept[going[0].localIdentifier].push_back(named(items, other.filename().string()));
        c.meanwhile(keeper, other);

        const std::set<std::string> stayed = await(source.deleteItems(going, kept));
        EXPECT_EQ(fs::exists(extra), !c.extraGoes);
        EXPECT_EQ(stayed.contains(going[0].localIdentifier), !c.extraGoes);
        // Nothing left to remove asks nothing.
        EXPECT_EQ(confirmer->questions.size(), c.extraGoes ? 1u : 0u);
    }
}

namespace {

/// Writes other bytes of the same length into the file, as an editor saving in place does, with a later
/// modification time.
void rewriteAtTheSameSize(const fs::path& file) {
    std::string content = readFile(file);
    for (char& c : content) c = static_cast<char>(c ^ 0x5a);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
}

/// Puts another file of the same content in the file's place: a new inode (made while the old one still
/// lives, so that it cannot be reused), the same name and size.
void replaceWithACopy(const fs::path& file) {
    const fs::path copy = file.parent_path() / "copy.tmp";
    std::ofstream(copy, std::ios::binary) << readFile(file);
    fs::rename(copy, file);
}

} // namespace

// Every removal checks, when it acts (after the confirmation), that the item is still the file the scan saw
// and that a kept copy of an extra still is: what changed before or while the question was open stays in
// place and is reported as such, never counted as removed.
TEST_F(PhotosSourceTest, RemovalChecksEachItemWhenItActs) {
    enum class When { beforeRemoving, whileAsking };
    struct Case {
        const char* name;
        When when;
        std::function<void(const fs::path& keeper, const fs::path& extra)> change;
        bool extraGoes;
    };
    const std::vector<Case> cases = {
        {"nothing changed", When::whileAsking, [](const fs::path&, const fs::path&) {}, true},
        {"kept copy deleted while asking", When::whileAsking,
         [](const fs::path& keeper, const fs::path&) { fs::remove(keeper); }, false},
        {"kept copy rewritten at the same size while asking", When::whileAsking,
         [](const fs::path& keeper, const fs::path&) { rewriteAtTheSameSize(keeper); }, false},
        {"extra rewritten at the same size before removing", When::beforeRemoving,
         [](const fs::path&, const fs::path& extra) { rewriteAtTheSameSize(extra); }, false},
        {"extra rewritten at the same size while asking", When::whileAsking,
         [](const fs::path&, const fs::path& extra) { rewriteAtTheSameSize(extra); }, false},
        {"extra replaced by a copy while asking", When::whileAsking,
         [](const fs::path&, const fs::path& extra) { replaceWithACopy(extra); }, false},
        {"extra deleted before removing", When::beforeRemoving,
         [](const fs::path&, const fs::path& extra) { fs::remove(extra); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(pictures);
        fs::remove_all(trashFiles().parent_path());
        confirmer->questions.clear();
        const fs::path keeper = bytes("WhatsApp/IMG-20240101-WA0001.jpg", "same photo");
        const fs::path extra = bytes("Other/IMG-20240101-WA0002.jpg", "same photo");
        const std::vector<PhotoItem> items = scan();
        const PhotoItem going = named(items, "IMG-20240101-WA0002.jpg");
        const PhotosSource::CopiesKept kept{{going.localIdentifier, {named(items, "IMG-20240101-WA0001.jpg")}}};
        const std::string extraBefore = readFile(extra);
        if (c.when == When::beforeRemoving) c.change(keeper, extra);
        else confirmer->whileAsking = [&] { c.change(keeper, extra); };

        const std::set<std::string> stayed = await(source.deleteItems({going}, kept));
        confirmer->whileAsking = nullptr;

        EXPECT_EQ(stayed, c.extraGoes ? std::set<std::string>{} : std::set<std::string>{going.localIdentifier});
        if (c.extraGoes) {
            EXPECT_FALSE(fs::exists(extra));
            EXPECT_EQ(namesIn(trashFiles()), (std::set<std::string>{"IMG-20240101-WA0002.jpg"}));
        } else {
            EXPECT_TRUE(namesIn(trashFiles()).empty());
        }
    }
}

// A Live Photo's video goes with its photo only when the scan listed it as the photo's: a video put beside the
// photo since is another file (its only copy, perhaps) and stays; a listed video changed since keeps the
// whole Live Photo in place.
TEST_F(PhotosSourceTest, RemovalTakesOnlyTheResourcesTheScanListed) {
    struct Case {
        const char* name;
        bool videoListed;
        std::function<void(const fs::path& video)> meanwhile;
        std::set<std::string> inTrash;
        std::set<std::string> left;
    };
    const std::vector<Case> cases = {
        {"listed video goes with its photo", true, [](const fs::path&) {},
         {"IMG-20240101-WA0001.jpg", "IMG-20240101-WA0001.mov"}, {}},
        {"video put beside the photo since stays", false, [](const fs::path&) {}, {"IMG-20240101-WA0001.jpg"},
         {"IMG-20240101-WA0001.mov"}},
        {"listed video rewritten since keeps the Live Photo", true,
         [](const fs::path& video) { rewriteAtTheSameSize(video); }, {},
         {"IMG-20240101-WA0001.jpg", "IMG-20240101-WA0001.mov"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(pictures);
        fs::remove_all(trashFiles().parent_path());
        bytes("Camera/IMG-20240101-WA0001.jpg", "a photo");
        const fs::path video = pictures / "Camera/IMG-20240101-WA0001.mov";
        if (c.videoListed) bytes("Camera/IMG-20240101-WA0001.mov", "29 MB of a unique video");
        const std::vector<PhotoItem> items = scan();
        ASSERT_EQ(items.size(), 1u);
        if (!c.videoListed) bytes("Camera/IMG-20240101-WA0001.mov", "29 MB of a unique video");
        c.meanwhile(video);

        const std::set<std::string> stayed = await(source.deleteItems(items, {}));

        EXPECT_EQ(stayed.empty(), !c.inTrash.empty());
        EXPECT_EQ(namesIn(trashFiles()), c.inTrash);
        EXPECT_EQ(namesIn(pictures / "Camera"), c.left);
    }
}

// A photo edited while the library's question is open is not replaced by a compressed copy of its old
// content: it stays as the user left it, nothing goes to the Trash, and no saving is reported for it.
TEST_F(PhotosSourceTest, CompressionLeavesAPhotoEditedWhileAskingInPlace) {
    const fs::path file = photo("WhatsApp/IMG-20240101-WA0001.jpg", 3000, 2000);
    const std::vector<PhotoItem> items = scan();
    std::string edited;
    confirmer->whileAsking = [&] {
        rewriteAtTheSameSize(file);
        edited = readFile(file);
    };

    const auto saved = await(source.compress(items, Compressor(CompressionSettings::standard())));

    ASSERT_EQ(confirmer->questions.size(), 1u);
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(readFile(file), edited);
    EXPECT_TRUE(namesIn(trashFiles()).empty());
    EXPECT_EQ(namesIn(pictures / "WhatsApp"), (std::set<std::string>{"IMG-20240101-WA0001.jpg"}));
}

// A Trash inside the Pictures folder (the user keeps a data folder there) holds thrown-away copies, never
// photos of the library: else a trashed copy could become the kept copy of its duplicates.
TEST_F(PhotosSourceTest, TrashFoldersInsideThePicturesFolderAreNotListed) {
    const ScopedEnvironment dataInPictures({{"XDG_DATA_HOME", (pictures / "Data").string()}});
    bytes("WhatsApp/IMG-20240101-WA0001.jpg", "kept");
    bytes("Data/Trash/files/IMG-20240101-WA0002.jpg", "trashed");
    bytes("Data/Trash/info/IMG-20240101-WA0002.jpg.trashinfo", "[Trash Info]");
    bytes("Drive/.Trash-1000/files/IMG-20240101-WA0003.jpg", "trashed on a drive");
    bytes("Data/Photos/IMG-20240101-WA0004.jpg", "beside the Trash");
    EXPECT_EQ(filenamesOf(scan()), (std::vector<std::string>{"IMG-20240101-WA0001.jpg", "IMG-20240101-WA0004.jpg"}));
}

// FAT and exFAT give a file another inode number when the kernel reads it into its cache again (as do SMB
// and FUSE mounts): there an asset is named by its path alone, which names the file whatever its inode.
TEST(PicturesIdentifierTest, PathAloneWhereTheFileSystemRenumbersFiles) {
    struct Case {
        const char* name;
        int64_t filesystemType;  // statfs f_type
        bool stable;
    };
    const std::vector<Case> cases = {
        {"ext4", 0xef53, true},       {"btrfs", 0x9123683e, true},  {"xfs", 0x58465342, true},
        {"tmpfs", 0x01021994, true},  {"nfs", 0x6969, true},        {"vfat", 0x4d44, false},
        {"exfat", 0x2011bab0, false}, {"cifs", 0xff534d42, false},  {"smb2", 0xfe534d42, false},
        {"fuse", 0x65735546, false},
    };
    for (const Case& c : cases) EXPECT_EQ(PicturesIdentifier::hasStableInodes(c.filesystemType), c.stable) << c.name;

    EXPECT_EQ(PicturesIdentifier::ofAsset("WhatsApp/IMG 1.jpg", 42), "WhatsApp/IMG 1.jpg#42");
    EXPECT_EQ(PicturesIdentifier::ofAsset("WhatsApp/IMG 1.jpg", std::nullopt), "WhatsApp/IMG 1.jpg#");
    const auto pathOnly = PicturesIdentifier::assetPlace("WhatsApp/IMG 1.jpg#");
    ASSERT_TRUE(pathOnly);
    EXPECT_EQ(pathOnly->relativePath, "WhatsApp/IMG 1.jpg");
    EXPECT_EQ(pathOnly->inode, std::nullopt);
    EXPECT_EQ(PicturesIdentifier::assetPlace("WhatsApp/IMG 1.jpg#4x"), std::nullopt);
}

TEST_F(PhotosSourceTest, PathOnlyIdentifierNamesTheFileWhateverItsInode) {
    const fs::path file = bytes("WhatsApp/IMG-20240101-WA0001.jpg", "a photo");
    const std::string byPath = PicturesIdentifier::ofAsset("WhatsApp/IMG-20240101-WA0001.jpg", std::nullopt);
    const std::string byInode = named(scan(), "IMG-20240101-WA0001.jpg").localIdentifier;
    replaceWithACopy(file);  // what a FAT volume's renumbering looks like from here

    EXPECT_TRUE(library->assets({byInode}).empty());
    const std::vector<PhotoAsset> found = library->assets({byPath});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].resources.at(0).originalFilename, "IMG-20240101-WA0001.jpg");
    EXPECT_EQ(found[0].resources.at(0).fileSize, 7);
}

TEST_F(PhotosSourceTest, DecliningChangesNothingAndThrowsTheLibrarysError) {
    const fs::path file = photo("WhatsApp/IMG-20240101-WA0001.jpg", 3000, 2000);
    const std::vector<PhotoItem> items = scan();
    confirmer->answer = false;
    const std::string declined = "The change was not confirmed, so nothing in your Pictures library changed.";
    EXPECT_EQ(failureText(source.deleteItems(items, {})), declined);
    const std::string before = readFile(file);
    EXPECT_EQ(failureText(source.compress(items, Compressor(CompressionSettings::standard()))), declined);
    EXPECT_EQ(confirmer->questions.size(), 2u);
    EXPECT_EQ(readFile(file), before);
    EXPECT_TRUE(namesIn(temporary / "tmp").empty());  // the run folder is gone
    EXPECT_TRUE(namesIn(trashFiles()).empty());
}

TEST(PhotosSourceScripted, ChangeFailingWithoutAnErrorIsNothingChanged) {
    auto library = std::make_shared<ScriptedPhotoLibrary>();
    library->add("a", "IMG-20240101-WA0001.jpg", "one");
    library->outcome = ChangeOutcome{false, nullptr};
    LibraryPhotosSource source(library);
    EXPECT_EQ(failureText(source.deleteItems(await(source.scan()), {})), "The Pictures library did not make the change.");
    ASSERT_EQ(library->changes.size(), 1u);
    EXPECT_EQ(library->changes[0].deletions.size(), 1u);
}

// Compressing

TEST_F(PhotosSourceTest, ReplacementKeepsNameFolderDatePlaceMarksAndModificationTime) {
    const fs::path original = photo("WhatsApp/Trip/IMG-20240101-WA0001.jpg", 3000, 2000);
    ASSERT_TRUE(PhotoMetadata::writeExif(original, Date::fromUnix(1600000000), PhotoPlace{-33.86, 151.2, 58}));
    const bool marks = ::setxattr(original.c_str(), "user.xdg.tags", "favorite", 8, 0) == 0;
    setModified(original, 1650000000);
    photo("WhatsApp/live.jpg", 3000, 2000);
    bytes("WhatsApp/live.mov", "motion");
    const std::vector<PhotoItem> items = scan();
    const PhotoItem item = named(items, "IMG-20240101-WA0001.jpg");
    const auto before = static_cast<int64_t>(fs::file_size(original));

    const auto saved = await(source.compress({item, named(items, "live.jpg")}, Compressor(CompressionSettings::standard())));
    ASSERT_EQ(saved.size(), 1u);
    const auto after = static_cast<int64_t>(fs::file_size(original));
    // The saving is measured on the copy before its date and place are written into it.
    EXPECT_NEAR(static_cast<double>(saved.at(item.localIdentifier)), static_cast<double>(before - after), 1024);
    EXPECT_LT(after, before / 2);
    ASSERT_EQ(confirmer->questions.size(), 1u);
    EXPECT_EQ(confirmer->questions[0].title, "Replace 1 item in your Pictures library with a smaller copy?");

    const PhotoMetadata::Exif exif = PhotoMetadata::readExif(original);
    EXPECT_EQ(exif.taken, Date::fromUnix(1600000000));
    ASSERT_TRUE(exif.place);
    EXPECT_NEAR(exif.place->latitude, -33.86, 1e-6);
    EXPECT_NEAR(exif.place->longitude, 151.2, 1e-6);
    EXPECT_NEAR(exif.place->altitude.value_or(0), 58, 1e-6);
    EXPECT_EQ(fs::last_write_time(original).time_since_epoch(),
              (fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(1650000000))).time_since_epoch());
    if (marks) {
        char value[16] = {};
        EXPECT_EQ(::getxattr(original.c_str(), "user.xdg.tags", value, sizeof value), 8);
        EXPECT_STREQ(value, "favorite");
    }
    EXPECT_EQ(namesIn(trashFiles()), (std::set<std::string>{"IMG-20240101-WA0001.jpg"}));
    EXPECT_EQ(readFile(trashFiles() / "IMG-20240101-WA0001.jpg").size(), static_cast<size_t>(before));
    EXPECT_EQ(namesIn(pictures / "WhatsApp"), (std::set<std::string>{"Trip", "live.jpg", "live.mov"}));
    EXPECT_TRUE(namesIn(temporary / "tmp").empty());
    EXPECT_TRUE(namesIn(cache / "Tidlow").empty());
    EXPECT_TRUE(namesIn(runtime).empty());

    // The replacement is another asset: the old identifier names nothing any more.
    const std::vector<PhotoItem> again = scan();
    EXPECT_NE(named(again, "IMG-20240101-WA0001.jpg").localIdentifier, item.localIdentifier);
    EXPECT_EQ(named(again, "IMG-20240101-WA0001.jpg").modified, Date::fromUnix(1600000000));
    EXPECT_FALSE(await(source.thumbnail(item.localIdentifier, 64)));
}

TEST_F(PhotosSourceTest, VideosStayVideosAndCopiesThatSaveTooLittleAskNothing) {
    fs::create_directories(pictures / "WhatsApp");
    makeMovie(pictures / "WhatsApp/VID-20240101-WA0001.mp4", {});
    const fs::path small = pictures / "WhatsApp/IMG-20240101-WA0002.png";
    uniformPicture(64, 64, 128).pngsave(small.c_str());  // a lossless copy cannot be much smaller
    bytes("WhatsApp/IMG-20240101-WA0003.jpg", "not a picture");
    LogCapture log;
    std::vector<PhotoItem> items = scan();

    const PhotoItem notAPicture = named(items, "IMG-20240101-WA0003.jpg");
    const auto nothing = await(source.compress({named(items, "IMG-20240101-WA0002.png"), notAPicture},
                                               Compressor(CompressionSettings::standard())));
    EXPECT_TRUE(nothing.empty());
    EXPECT_TRUE(confirmer->questions.empty());
    EXPECT_EQ(logged(log, LogLevel::error).size(), 1u);
    EXPECT_EQ(readFile(pictures / "WhatsApp/IMG-20240101-WA0003.jpg"), "not a picture");

    const PhotoItem video = named(items, "VID-20240101-WA0001.mp4");
    const auto saved = await(source.compress({video}, Compressor(CompressionSettings::standard())));
    ASSERT_EQ(saved.size(), 1u);
    const std::vector<StreamInfo> streams = probeStreams(pictures / "WhatsApp/VID-20240101-WA0001.mp4");
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0].codec, "h264");
    EXPECT_EQ(named(scan(), "VID-20240101-WA0001.mp4").kind, MediaKind::video);
}

TEST(PhotosSourceScripted, ItemsThatCannotBeWrittenAreSkippedAndLogged) {
    const TempDir folder;
    auto library = std::make_shared<ScriptedPhotoLibrary>();
    library->add("a", "IMG-20240101-WA0001.jpg", "one", /*readable=*/false);
    library->add("b", "IMG-20240101-WA0002.jpg", "two");
    LibraryPhotosSource source(library);
    const std::vector<PhotoItem> items = await(source.scan());
    LogCapture log;
    EXPECT_EQ(await(source.exportOriginals(items, folder.path())), (PhotosSource::ExportResult{1, 3}));
    EXPECT_TRUE(await(source.compress({items[0]}, Compressor(CompressionSettings::standard()))).empty());
    EXPECT_EQ(logged(log, LogLevel::error),
              (std::vector<std::string>{"could not save <private>: not on this computer: Input/output error",
                                        "skipped <private>: not on this computer: Input/output error"}));
    EXPECT_TRUE(library->changes.empty());
}

TEST_F(PhotosSourceTest, ReplacementIsOpenToTheSameReadersAsTheOriginal) {
    const std::optional<gid_t> otherGroup = anotherGroupOfTheUser();

    struct Case {
        const char* name;
        mode_t mode;
    };
    const Case cases[] = {
        {"IMG-20240101-WA0001.jpg", 0664},  // a folder shared with the family's group
        {"IMG-20240101-WA0002.jpg", 0644},
        {"IMG-20240101-WA0003.jpg", 0640},
    };
    for (const Case& c : cases) {
        const fs::path file = photo(std::string("WhatsApp/") + c.name, 3000, 2000);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (otherGroup) {
            ASSERT_EQ(::chown(file.c_str(), static_cast<uid_t>(-1), *otherGroup), 0);
        }
    }
    const std::vector<PhotoItem> items = scan();
    ASSERT_EQ(await(source.compress(items, Compressor(CompressionSettings::standard()))).size(), std::size(cases));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat replaced {};
        ASSERT_EQ(::stat((pictures / "WhatsApp" / c.name).c_str(), &replaced), 0);
        EXPECT_EQ(replaced.st_mode & 07777, c.mode);
        if (otherGroup) {
            EXPECT_EQ(replaced.st_gid, *otherGroup);
        }
    }
}

namespace {

enum MarksOutcome { marksKept = 0, marksLost = 1, notReplaced = 2, modeLost = 3, noSetting = 4 };

/// In `area`, a file of the user's own: replaces a photo of mode `mode` that carries a favourite mark by a
/// copy, as the compression's change does, and tells what became of the mark and the mode.
MarksOutcome replaceReadOnlyPhoto(const fs::path& area, mode_t mode) {
    const fs::path root = area / "Pictures";
    ::setenv("HOME", (area / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (area / "home/.local/share").c_str(), 1);
    std::error_code error;
    fs::create_directories(root / "WhatsApp", error);
    fs::create_directories(area / "run", error);
    const fs::path original = root / "WhatsApp/IMG-20240101-WA0001.jpg";
    std::ofstream(original) << "the original photo";
    std::ofstream(area / "run/copy.jpg") << "smaller";
    if (error || ::setxattr(original.c_str(), "user.xdg.tags", "favorite", 8, 0) != 0 ||
        ::chmod(original.c_str(), mode) != 0)
        return noSetting;
    const PicturesLibrary library(root, nullptr);
    const LibraryListing listing = library.list({});
    if (listing.assets.size() != 1) return notReplaced;
    const PhotoAsset& asset = listing.assets[0];
    const AssetDetails details = library.details(asset);
    AssetCreation creation;
    creation.file = area / "run/copy.jpg";
    creation.originalFilename = original.filename().string();
    creation.favorite = details.favorite;
    creation.contentModified = details.contentModified;
    creation.access = details.access;
    creation.albums = library.albumsContaining(asset);
    creation.replaces = asset.localIdentifier;
    LibraryChange change;
    change.creations.push_back(creation);
    change.deletions.push_back(asset);
    const ChangeOutcome outcome = PicturesChange::apply(root, change);
    if (!outcome.succeeded || !outcome.leftInPlace.empty() || readFile(original) != "smaller") return notReplaced;
    char value[16] = {};
    if (::getxattr(original.c_str(), "user.xdg.tags", value, sizeof value) != 8 || std::string(value) != "favorite")
        return marksLost;
    struct stat status {};
    if (::stat(original.c_str(), &status) != 0 || (status.st_mode & 07777) != mode) return modeLost;
    return marksKept;
}

} // namespace

// A read-only photo keeps its marks: they are written before its permission bits, which would refuse them to a
// user who is not root. Root may write to any file, which would hide this, so each case runs in a child as a
// user of no privilege, on a memory disk of that user's own.
TEST_F(PhotosSourceTest, ReplacementOfAReadOnlyPhotoKeepsItsMarks) {
    uid_t stranger = 3999999999u;
    while (::getpwuid(stranger) && stranger > 3999990000u) --stranger;
    for (const mode_t mode : {0444u, 0440u, 0400u}) {
        SCOPED_TRACE(mode);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::geteuid() != 0) ::_exit(replaceReadOnlyPhoto(temporary / "own", mode));
            const fs::path area = "/mnt/tidlow-test-marks";
            TmpfsMount disk("/mnt");
            std::error_code error;
            fs::create_directory(area, error);
            if (!disk.mounted() || error || ::chown(area.c_str(), stranger, stranger) != 0 ||
                ::setgroups(0, nullptr) != 0 || ::setresgid(stranger, stranger, stranger) != 0 ||
                ::setresuid(stranger, stranger, stranger) != 0)
                ::_exit(noSetting);
            ::_exit(replaceReadOnlyPhoto(area, mode));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == noSetting) GTEST_SKIP() << "no memory disk, user marks or other user here";
        EXPECT_EQ(WEXITSTATUS(status), marksKept);
    }
}

// Checked again at the moment of replacing, as the folders' compressor does: a name given while the question
// is open leaves the photo alone and reports no saving.
TEST_F(PhotosSourceTest, PhotoWithAnotherNameIsNotCompressedSinceThatWouldFreeNothing) {
    enum class Linked { beforeTheScan, afterTheScan, whileAsking };
    struct Case {
        const char* name;
        Linked linked;
    };
    const Case cases[] = {{"linked before the scan", Linked::beforeTheScan},
                          {"linked after the scan", Linked::afterTheScan},
                          {"linked while the question is open", Linked::whileAsking}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        confirmer->questions.clear();
        const fs::path file = photo("WhatsApp/IMG-20240101-WA0001.jpg", 3000, 2000);
        const fs::path otherName = temporary / "kept elsewhere.jpg";
        if (c.linked == Linked::beforeTheScan) fs::create_hard_link(file, otherName);
        const std::vector<PhotoItem> items = scan();
        if (c.linked == Linked::afterTheScan) fs::create_hard_link(file, otherName);
        confirmer->whileAsking = [&] {
            if (c.linked == Linked::whileAsking) fs::create_hard_link(file, otherName);
        };
        const std::string before = readFile(file);

        EXPECT_TRUE(await(source.compress(items, Compressor(CompressionSettings::standard()))).empty());
        EXPECT_EQ(confirmer->questions.size(), c.linked == Linked::whileAsking ? 1u : 0u);
        EXPECT_EQ(readFile(file), before);
        EXPECT_EQ(readFile(otherName), before);
        EXPECT_EQ(fs::hard_link_count(file), 2u);
        EXPECT_TRUE(namesIn(trashFiles()).empty());
        EXPECT_EQ(namesIn(pictures / "WhatsApp"), (std::set<std::string>{"IMG-20240101-WA0001.jpg"}));
        fs::remove(file);
        fs::remove(otherName);
    }
}

TEST_F(PhotosSourceTest, PhotosWithTheLongestNamesAreCompressed) {
    // 255 bytes, the most a name may have: in ASCII, and in two-byte characters cut where one would split.
    std::string accented;
    while (accented.size() < 230) accented += "\xC3\xA9";  // é
    const std::string names[] = {
        "IMG-20240101-WA0001" + std::string(255 - 19 - 4, 'x') + ".jpg",
        "IMG-20240101-WA0002" + accented + "xx.jpg",
    };
    for (const std::string& name : names) {
        ASSERT_EQ(name.size(), 255u);
        photo("WhatsApp/" + name, 3000, 2000);
    }
    LogCapture log;
    const std::vector<PhotoItem> items = scan();
    ASSERT_EQ(items.size(), std::size(names));

    EXPECT_EQ(await(source.compress(items, Compressor(CompressionSettings::standard()))).size(), std::size(names));
    EXPECT_TRUE(logged(log, LogLevel::error).empty());
    for (const std::string& name : names) EXPECT_TRUE(fs::exists(pictures / "WhatsApp" / name));
    EXPECT_EQ(namesIn(trashFiles()).size(), std::size(names));
}

// Thumbnails, previews and saved originals

TEST_F(PhotosSourceTest, ThumbnailsCoverTheSquareForPhotosAndVideos) {
    photo("WhatsApp/IMG-20240101-WA0001.jpg", 1600, 800);  // makes the folder
    makeMovie(pictures / "WhatsApp/VID-20240101-WA0002.mp4", {});
    const std::vector<PhotoItem> items = scan();
    const std::optional<Picture> picture = await(source.thumbnail(named(items, "IMG-20240101-WA0001.jpg").localIdentifier, 100));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->height(), 100);
    EXPECT_EQ(picture->width(), 100);
    const std::optional<Picture> frame = await(source.thumbnail(named(items, "VID-20240101-WA0002.mp4").localIdentifier, 100));
    ASSERT_TRUE(frame);
    EXPECT_GE(std::min(frame->width(), frame->height()), 100);
    EXPECT_FALSE(await(source.thumbnail("WhatsApp/IMG-20240101-WA0001.jpg#1", 100)));
}

TEST_F(PhotosSourceTest, PreviewIsWrittenOnceAndSavedOriginalsGetFreeNames) {
    bytes("WhatsApp/IMG-20240101-WA0001.jpg", "first");
    bytes("Camera/IMG-20240101-WA0001.jpg", "second!");
    const std::vector<PhotoItem> items = scan();
    ASSERT_EQ(items.size(), 2u);

    const std::optional<fs::path> preview = await(source.exportForPreview(items[0].localIdentifier));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->parent_path().parent_path().parent_path(), cache / "Tidlow");
    EXPECT_EQ(readFile(*preview), "first");
    std::ofstream(*preview, std::ios::trunc) << "written once";
    EXPECT_EQ(await(source.exportForPreview(items[0].localIdentifier)), preview);
    EXPECT_EQ(readFile(*preview), "written once");
    // Another asset of the same name has a preview of its own.
    const std::optional<fs::path> other = await(source.exportForPreview(items[1].localIdentifier));
    ASSERT_TRUE(other);
    EXPECT_EQ(readFile(*other), "second!");

    const TempDir saved;
    EXPECT_EQ(await(source.exportOriginals(items, saved.path())), (PhotosSource::ExportResult{2, 12}));
    EXPECT_EQ(namesIn(saved.path()), (std::set<std::string>{"IMG-20240101-WA0001.jpg", "IMG-20240101-WA0001 2.jpg"}));

    // An item that vanished is passed over silently.
    fs::remove(pictures / "Camera/IMG-20240101-WA0001.jpg");
    EXPECT_EQ(await(source.exportOriginals(items, saved.path())), (PhotosSource::ExportResult{1, 5}));
    EXPECT_FALSE(await(source.exportForPreview(items[0].localIdentifier + "0")));
}

TEST_F(PhotosSourceTest, PreviewsAndCompressionRunsStayInTheUsersOwnFolderAndPreviewsGoWithTheSource) {
    photo("WhatsApp/IMG-20240101-WA0001.jpg", 3000, 2000);
    const std::vector<PhotoItem> items = scan();
    ASSERT_EQ(items.size(), 1u);
    // Another user made the predictable folder in the shared temporary folder first and planted a picture.
    StreamingDigest digest;
    digest.update(items[0].localIdentifier);
    temporary.write(fs::path("tmp/Tidlow-Preview") / digest.hex().substr(0, 16) / items[0].filename, "planted");

    std::optional<fs::path> preview;
    {
        LibraryPhotosSource own(library);
        preview = await(own.exportForPreview(items[0].localIdentifier));
        ASSERT_TRUE(preview);
        EXPECT_EQ(readFile(*preview), readFile(pictures / "WhatsApp/IMG-20240101-WA0001.jpg"));
        ASSERT_EQ(preview->parent_path().parent_path().parent_path(), cache / "Tidlow");
        for (fs::path folder = preview->parent_path(); folder != cache; folder = folder.parent_path())
            EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
    }
    // Gone with the source that wrote it, at the latest when the program quits.
    EXPECT_FALSE(fs::exists(*preview));

    std::set<std::string> runFolders;
    confirmer->whileAsking = [&] {
        for (const std::string& name : namesIn(cache / "Tidlow")) {
            runFolders.insert(name);
            EXPECT_EQ(fs::status(cache / "Tidlow" / name).permissions(), fs::perms::owner_all) << name;
        }
    };
    EXPECT_EQ(await(source.compress(items, Compressor(CompressionSettings::standard()))).size(), 1u);
    ASSERT_EQ(runFolders.size(), 1u);
    EXPECT_TRUE(runFolders.begin()->starts_with("Tidlow-"));
    EXPECT_EQ(namesIn(temporary / "tmp"), (std::set<std::string>{"Tidlow-Preview"}));
}

// The copies of an item leave the run folder as soon as the item is done with: while the question is open, the
// run folder holds only the copies that are to replace their originals.
TEST_F(PhotosSourceTest, CompressionCopiesGoAsSoonAsTheirItemIsDone) {
    photo("WhatsApp/IMG-20240101-WA0001.jpg", 3000, 2000);
    uniformPicture(64, 64, 128).pngsave((pictures / "WhatsApp/IMG-20240101-WA0002.png").c_str());  // saves too little
    bytes("WhatsApp/IMG-20240101-WA0003.jpg", "not a picture");  // cannot be compressed
    photo("WhatsApp/IMG-20240101-WA0004.jpg", 3000, 2000);
    std::vector<PhotoItem> items = scan();
    ASSERT_EQ(items.size(), 4u);

    std::set<std::string> copies;
    confirmer->whileAsking = [&] {
        for (const auto& entry : fs::recursive_directory_iterator(cache / "Tidlow"))
            if (!entry.is_directory()) copies.insert(entry.path().filename().string());
    };
    EXPECT_EQ(await(source.compress(items, Compressor(CompressionSettings::standard()))).size(), 2u);
    EXPECT_EQ(copies, (std::set<std::string>{"out-0-IMG-20240101-WA0001.jpg", "out-3-IMG-20240101-WA0004.jpg"}));
    EXPECT_TRUE(namesIn(cache / "Tidlow").empty());
    EXPECT_TRUE(namesIn(runtime).empty());
}

namespace {

/// The Pictures library, with a pause in fetching assets while `pausing` is set: a preview stands still there
/// until the test lets it go on.
class PausingLibrary : public PicturesLibrary {
public:
    using PicturesLibrary::PicturesLibrary;
    std::vector<PhotoAsset> assets(const std::vector<std::string>& localIdentifiers) const override {
        if (pausing) {
            entered.release();
            goOn.acquire();
        }
        return PicturesLibrary::assets(localIdentifiers);
    }
    std::atomic<bool> pausing = false;
    mutable std::binary_semaphore entered{0};
    mutable std::binary_semaphore goOn{0};
};

} // namespace

// The program quits (the source goes) while a preview is still being made: the copy it makes goes too.
// With the disk of the cache folder full, no item is replaced and nothing is lost: each original stays as it
// was, the failure is logged with the system's reason, nothing is asked, and no copy is left behind.
TEST_F(PhotosSourceTest, CompressionWithTheCacheDiskFullReplacesNothingAndLeavesNoCopy) {
    const fs::path first = photo("WhatsApp/IMG-20240101-WA0001.jpg", 3000, 2000);
    const fs::path second = photo("WhatsApp/IMG-20240101-WA0002.jpg", 3000, 2000);
    const std::string firstBytes = readFile(first), secondBytes = readFile(second);
    const std::vector<PhotoItem> items = scan();
    ASSERT_EQ(items.size(), 2u);
    constexpr long long cacheDisk = 256 * 1024;
    ASSERT_GT(std::min(firstBytes.size(), secondBytes.size()), static_cast<size_t>(cacheDisk));
    fs::create_directories(cache);
    PoolTmpfsMount disk(cache, cacheDisk);
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();

    LogCapture log;
    EXPECT_TRUE(await(source.compress(items, Compressor(CompressionSettings::standard()))).empty());
    EXPECT_EQ(readFile(first), firstBytes);
    EXPECT_EQ(readFile(second), secondBytes);
    EXPECT_TRUE(confirmer->questions.empty());
    EXPECT_TRUE(namesIn(trashFiles()).empty());
    EXPECT_TRUE(namesIn(cache / "Tidlow").empty());
    const std::vector<std::string> errors = logged(log, LogLevel::error);
    ASSERT_EQ(errors.size(), 2u);
    for (const std::string& error : errors) EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
}

TEST_F(PhotosSourceTest, PreviewBeingMadeWhenTheProgramQuitsLeavesNoCopy) {
    bytes("WhatsApp/IMG-20240101-WA0001.jpg", "a private photo");
    const std::vector<PhotoItem> items = scan();
    ASSERT_EQ(items.size(), 1u);
    const auto pausing = std::make_shared<PausingLibrary>(pictures, confirmer);
    auto own = std::make_unique<LibraryPhotosSource>(pausing);
    pausing->pausing = true;
    QCoro::Task<std::optional<fs::path>> making = own->exportForPreview(items[0].localIdentifier);
    ASSERT_TRUE(pausing->entered.try_acquire_for(std::chrono::seconds(30)));
    own.reset();
    pausing->pausing = false;
    pausing->goOn.release();
    const std::optional<fs::path> preview = await(std::move(making));
    backgroundPool().waitForDone();
    if (preview) EXPECT_FALSE(fs::exists(*preview));
    EXPECT_TRUE(namesIn(cache / "Tidlow").empty());
}

TEST_F(PhotosSourceTest, SavedOriginalsGetNamesThatEveryDriveTakes) {
    bytes("WhatsApp/IMG-20240101-WA0001 a:b?c\"d<e>.jpg", "first");
    const std::vector<PhotoItem> items = scan();
    const TempDir saved;
    EXPECT_EQ(await(source.exportOriginals(items, saved.path())), (PhotosSource::ExportResult{1, 5}));
    EXPECT_EQ(namesIn(saved.path()), (std::set<std::string>{"IMG-20240101-WA0001 a-b-c-d-e-.jpg"}));
}

} // namespace
