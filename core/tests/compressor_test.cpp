// Compressing a file in place: what is skipped and why, the exact saving threshold, the hidden temporary
// sibling, the original's way into the Trash and back, hostile file names and a full disk.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Compressor.h"
#include "Log.h"
#include "platform/ImageIO.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"
#include "support/UserGroups.h"

using namespace tidlow;
namespace fs = std::filesystem;

namespace {

// Mounting (a tiny disk, a file over a file) happens in a mount namespace of this test process alone, so
// nothing outlives the process even when a test dies half-way. Set up before any test starts a thread.
std::string mountUnavailableReason = "not set up";

// Global environment that moves the whole test process into a mount namespace of its own, once,
// before the first test runs. Success is shown by clearing mountUnavailableReason. The tests that
// mount read an empty reason as leave to mount, and skip with the stored text otherwise.
class PrivateMounts : public ::testing::Environment {
public:
    void SetUp() override {
        // unshare(CLONE_NEWNS) needs the privilege to mount. An ordinary user usually gets EPERM
        // here, and its strerror text becomes the skip reason.
        if (::unshare(CLONE_NEWNS) != 0) {
            mountUnavailableReason = std::string("no mount namespace: ") + std::strerror(errno);
            return;
        }
        // A new namespace still shares mount events with its parent where "/" is shared. Marking
        // "/" private, recursively, keeps the tmpfs and bind mounts made later from reaching the
        // outer system.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            mountUnavailableReason = std::string("mounts cannot be made private: ") + std::strerror(errno);
            return;
        }
        // The reason is cleared only after both steps succeed, so a half-made namespace still
        // counts as unavailable.
        mountUnavailableReason.clear();
    }
};
// Registering at namespace scope runs SetUp before any test. gtest owns the environment object.
// The pointer is kept only so the call runs during static initialisation.
const auto* privateMounts = ::testing::AddGlobalTestEnvironment(new PrivateMounts);

/// Unmounts on the way out, before the temporary folder is removed.
class Mount {
public:
    // Holds the mount point path until destruction. The tests declare it after a successful mount,
    // so it is destroyed before the fixture's TempDir removes the folder.
    explicit Mount(fs::path at) : at_(std::move(at)) {}
    // MNT_DETACH unmounts even while the mount is busy. The result is ignored so the destructor
    // cannot fail.
    ~Mount() { ::umount2(at_.c_str(), MNT_DETACH); }
    // Copying is deleted because two copies would unmount the same path twice.
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

private:
    fs::path at_;
};

// A snapshot precise enough to notice any rewrite or touch: the full contents plus the
// modification time down to the nanosecond.
struct FileState {
    std::string bytes;
    timespec modified;
};

// Uses stat's st_mtim to keep nanoseconds. A failed stat is recorded as a non-fatal failure and
// the zeroed time is returned.
FileState stateOf(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return {test::readBytes(file), info.st_mtim};
}

// Seconds and nanoseconds are compared one by one, because timespec has no equality operator.
void expectUnchanged(const fs::path& file, const FileState& before) {
    const FileState after = stateOf(file);
    EXPECT_EQ(after.bytes, before.bytes) << file;
    EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec) << file;
    EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec) << file;
}

// Each test gets a fresh temporary root holding a fake home and a media folder. Log lines are
// captured in logLines, and the compressor uses the standard settings.
class CompressorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The Trash lives in a temporary home, never the real one.
        fs::create_directories(root / "home");
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "home" / ".local" / "share").c_str(), 1);
        // The media folder exists before any test writes into it. root.write and the direct media
        // / name paths both rely on it.
        fs::create_directories(media);
        // setLogSink returns the sink it replaces. TearDown puts it back so later tests don't call
        // a lambda holding this dead fixture.
        previousSink = setLogSink([this](const LogLine& line) { logLines.push_back(line); });
    }
    // The sink is restored first. Then every entry under root is checked: rfind(".tidlow-", 0)
    // returns 0 only for a name that starts with the prefix. For example, ".tidlow-…JPG" gives 0
    // and fails, while "photo.jpg" gives npos.
    void TearDown() override {
        setLogSink(previousSink);
        // No temporary sibling survives, whatever the test did.
        for (const auto& entry : fs::recursive_directory_iterator(root.path()))
            EXPECT_NE(entry.path().filename().string().rfind(".tidlow-", 0), 0u) << entry.path();
    }

    /// The item as a scan would make it (size and date from the file system).
    static MediaItem itemFor(const fs::path& file, MediaKind kind) {
        // Size comes from st_size. The date is seconds plus nanoseconds over 1e9, so tv_sec
        // 1'600'000'000 with tv_nsec 250'000'000 gives 1600000000.25.
        struct stat info {};
        EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
        return MediaItem{file, static_cast<int64_t>(info.st_size), kind,
                         Date::fromUnix(static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9)};
    }

    // Trashed files are expected in Trash/files under the fake XDG data home.
    fs::path trashFiles() const { return root / "home" / ".local" / "share" / "Trash" / "files"; }
    size_t trashedCount() const {
        // A Trash that was never created counts as empty. directory_iterator would throw on a
        // missing folder.
        if (!fs::exists(trashFiles())) return 0;
        return static_cast<size_t>(std::distance(fs::directory_iterator(trashFiles()), fs::directory_iterator()));
    }

    std::vector<LogLine> logLines;
    LogSink previousSink;
    // Declared before media, because members initialise in declaration order and media is built
    // from root.
    test::TempDir root;
    const fs::path media = root / "media";
    // const, so every compressInPlace call here goes through the const interface.
    const Compressor compressor{CompressionSettings::standard()};
};

/// A compress step that writes exactly `bytes` bytes, and notes where it was asked to write.
Compressor::CompressStep writing(std::optional<size_t> bytes, std::vector<fs::path>* destinations) {
    // The destination is recorded even when nothing is written. nullopt leaves no file at the
    // destination at all, while 0 writes an empty one; the threshold test tells these two apart.
    // The vector must outlive the returned step.
    return [bytes, destinations](MediaKind, const fs::path&, const fs::path& to) {
        destinations->push_back(to);
        if (!bytes) return;
        std::ofstream out(to, std::ios::binary);
        out << std::string(*bytes, 'x');
    };
}

} // namespace

// For each kind and extension the compressor declines with an exact reason, and the file keeps its
// bytes and its nanosecond date.
TEST_F(CompressorTest, SkipsWhatItCannotCompressAndLeavesItAlone) {
    struct Case {
        const char* name;
        MediaKind kind;
        const char* reason;
    };
    const Case cases[] = {
        {"voice.opus", MediaKind::audio, "Not a photo or video"},
        {"notes.pdf", MediaKind::document, "Not a photo or video"},
        {"anim.gif", MediaKind::image, "Can't compress .gif files"},
        {"sticker.webp", MediaKind::image, "Can't compress .webp files"},
        // Photo extensions are lower-cased in the reason, video extensions kept as written.
        {"IMG_1.HEIF", MediaKind::image, "Can't compress .heif files"},
        {"CLIP.3GP", MediaKind::video, "Can't compress .3GP files"},
        {"film.mkv", MediaKind::video, "Can't compress .mkv files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = root.write(fs::path("media") / c.name, std::string(10'000, 'z'));
        const FileState before = stateOf(file);
        EXPECT_EQ(compressor.compressInPlace(itemFor(file, c.kind)), CompressionOutcome::skipped(c.reason));
        expectUnchanged(file, before);
    }
    // Nothing reached the Trash, and media holds exactly the seven case files: no sibling or
    // leftover was added.
    EXPECT_EQ(trashedCount(), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(media), fs::directory_iterator()), std::size(cases));
}

// Every original is 1'000'000 bytes. A result of 900'000 saves exactly 100'000, a tenth, and is
// taken. A result of 900'001 saves 99'999 and is skipped.
TEST_F(CompressorTest, ReplacesOnlyWhenATenthIsSaved) {
    // Originals of exactly a million bytes.
    struct Case {
        const char* name;
        std::optional<size_t> written;  // bytes the compress step writes; nothing: it writes no file
        bool replaced;
    };
    const Case cases[] = {
        {"exactly 90 %", 900'000, true},
        {"90 % and a byte", 900'001, false},
        {"empty result", 0, false},
        {"no result", std::nullopt, false},
        {"much smaller", 10, true},
    };
    const std::string original(1'000'000, 'o');
    // Numbers the files "Photo 1.JPG" and onwards, so each case gets a fresh original. The capital
    // extension checks that the sibling keeps "JPG" as written.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = root.write(fs::path("media") / ("Photo " + std::to_string(++n) + ".JPG"), original);
        // The .25 fraction lets the test check that the replacement gets tv_nsec 250'000'000 back.
        test::setModified(file, 1'600'000'000.25);
        const MediaItem item = itemFor(file, MediaKind::image);
        const FileState before = stateOf(file);

        std::vector<fs::path> destinations;
        const auto outcome = compressor.compressInPlace(item, writing(c.written, &destinations));

        // The step wrote into a hidden sibling named with a fresh upper-case UUID and the extension as written.
        ASSERT_EQ(destinations.size(), 1u);
        // The sibling sits in the original's own folder, which keeps it on the same file system
        // for the rename over the original.
        EXPECT_EQ(destinations[0].parent_path(), media);
        // The pattern requires a random (version 4) UUID. The version digit is 4 and the variant
        // digit is one of 8, 9, A or B.
        EXPECT_TRUE(std::regex_match(destinations[0].filename().string(),
                                     std::regex(R"(\.tidlow-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\.JPG)")))
            << destinations[0];
        // Whether the outcome was a replacement or a skip, the sibling is gone by the time the
        // call returns.
        EXPECT_FALSE(fs::exists(destinations[0]));

        if (!c.replaced) {
            EXPECT_EQ(outcome, CompressionOutcome::skipped("Already as small as it gets"));
            expectUnchanged(file, before);
            continue;
        }
        ASSERT_TRUE(outcome.asReplaced());
        // "exactly 90 %" saves 1'000'000 − 900'000 = 100'000; "much smaller" saves 999'990.
        EXPECT_EQ(outcome.asReplaced()->bytesSaved, 1'000'000 - static_cast<int64_t>(*c.written));
        EXPECT_EQ(fs::file_size(file), *c.written);
        // The original is in the Trash where the outcome says.
        ASSERT_TRUE(outcome.asReplaced()->originalInTrash);
        EXPECT_EQ(outcome.asReplaced()->originalInTrash->parent_path(), trashFiles());
        EXPECT_EQ(test::readBytes(*outcome.asReplaced()->originalInTrash), original);
        // The replacement carries the scanned date.
        EXPECT_EQ(stateOf(file).modified.tv_sec, 1'600'000'000);
        EXPECT_EQ(stateOf(file).modified.tv_nsec, 250'000'000);
    }
    // Two of the five cases replaced their original, so exactly two originals sit in the Trash.
    EXPECT_EQ(trashedCount(), 2u);
}

// Both CompressionError kinds and a std::system_error propagate as thrown. The half-written
// sibling is removed, and the original is neither changed nor trashed.
TEST_F(CompressorTest, ErrorsOfTheCompressStepArePassedOnAndTheOriginalStays) {
    struct Case {
        const char* name;
        std::function<void()> fail;
    };
    const Case cases[] = {
        {"unreadable", [] { throw CompressionError::unreadable("/x"); }},
        {"export failed", [] { throw CompressionError::exportFailed("encoder gave up"); }},
        {"system error", [] { throw std::system_error(ENOSPC, std::generic_category(), "write"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = root.write("media/clip.mp4", "original");
        const FileState before = stateOf(file);
        // The step leaves a half-written file behind before it fails.
        const auto failing = [&c](MediaKind, const fs::path&, const fs::path& to) {
            std::ofstream(to) << "half";
            c.fail();
        };
        try {
            compressor.compressInPlace(itemFor(file, MediaKind::video), failing);
            ADD_FAILURE() << "no error";
        } catch (const CompressionError& error) {
            // Reaching this branch in the "system error" case would mean the ENOSPC error was
            // wrapped rather than passed on, so the check fails there.
            EXPECT_NE(std::string(c.name), "system error") << error.what();
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), ENOSPC);
        }
        expectUnchanged(file, before);
        // root.write rewrites the same clip.mp4 each time. A count of 1 shows the "half" file was
        // removed.
        EXPECT_EQ(std::distance(fs::directory_iterator(media), fs::directory_iterator()), 1);
    }
    EXPECT_EQ(trashedCount(), 0u);
}

TEST_F(CompressorTest, ReplacedFileKeepsNamePlaceAndDateAndTheOriginalIsInTheTrash) {
    struct Case {
        const char* name;
        MediaKind kind;
        std::function<void(const fs::path&)> make;
        std::function<void(const fs::path&)> checkResult;
    };
    // The longest name a file may have: the temporary sibling's name must fit all the same.
    const std::string longestName = std::string(255 - 4, 'p') + ".jpg";
    // 251 'p' plus ".jpg" is 255 bytes, the usual longest file name on Linux file systems.
    const Case cases[] = {
        {longestName.c_str(), MediaKind::image, [](const fs::path& f) { test::drawPhoto(f, {3000, 2000}); },
         [](const fs::path& f) { EXPECT_EQ(ImageIO::properties(f)->pixelWidth, 2048); }},
        // Extensions in capitals are accepted.
        {"Photo.JPG", MediaKind::image, [](const fs::path& f) { test::drawPhoto(f, {4032, 3024}); },
         [](const fs::path& f) {
             // 4032×3024 scaled to a width of 2048 keeps the 4:3 ratio: 2048×1536.
             const auto props = ImageIO::properties(f);
             ASSERT_TRUE(props);
             EXPECT_EQ(props->format, "jpeg");
             EXPECT_EQ(props->pixelWidth, 2048);
             EXPECT_EQ(props->pixelHeight, 1536);
         }},
        {"Clip.MOV", MediaKind::video, [](const fs::path& f) { test::makeMovie(f, {1920, 1080, 1, true, true, "mov"}); },
         [](const fs::path& f) {
             // The re-encoded clip must stay a QuickTime file (brand "qt  ") with two streams,
             // H.264 video at width 1280.
             EXPECT_EQ(test::majorBrand(f), "qt  ");
             const auto streams = test::probeStreams(f);
             ASSERT_EQ(streams.size(), 2u);
             EXPECT_EQ(streams[0].codec, "h264");
             EXPECT_EQ(streams[0].width, 1280);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so exactly one log line per compression is counted.
        logLines.clear();
        const fs::path file = media / c.name;
        c.make(file);
        // The .5 fraction is checked back as tv_nsec 500'000'000.
        test::setModified(file, 1'500'000'000.5);
        const MediaItem item = itemFor(file, c.kind);
        const std::string original = test::readBytes(file);

        const auto outcome = compressor.compressInPlace(item);

        ASSERT_TRUE(outcome.asReplaced()) << (outcome.asSkipped() ? outcome.asSkipped()->reason : "");
        ASSERT_TRUE(fs::exists(file));
        // The saving is measured against the scanned size, and must be at least a tenth of it,
        // using integer division.
        EXPECT_EQ(outcome.asReplaced()->bytesSaved, item.size - static_cast<int64_t>(fs::file_size(file)));
        EXPECT_GE(outcome.asReplaced()->bytesSaved, item.size / 10);
        EXPECT_EQ(stateOf(file).modified.tv_sec, 1'500'000'000);
        EXPECT_EQ(stateOf(file).modified.tv_nsec, 500'000'000);
        c.checkResult(file);
        ASSERT_TRUE(outcome.asReplaced()->originalInTrash);
        EXPECT_EQ(test::readBytes(*outcome.asReplaced()->originalInTrash), original);

        ASSERT_EQ(logLines.size(), 1u);
        EXPECT_EQ(logLines[0].category, "compress");
        EXPECT_EQ(logLines[0].level, LogLevel::info);
        // The file name appears as "<private>", so no path reaches the log text.
        EXPECT_EQ(logLines[0].message,
                  "compressed <private> saved " + std::to_string(outcome.asReplaced()->bytesSaved) + " bytes");
    }
    // Each replacement kept its name, so media holds just the three case files.
    EXPECT_EQ(std::distance(fs::directory_iterator(media), fs::directory_iterator()), std::size(cases));
}

// These names look like command-line options, protocol prefixes or frame-number patterns. Each
// must still be compressed as a plain file name.
TEST_F(CompressorTest, FileNamesAreNeverReadAsOptions) {
    struct Case {
        const char* name;
        MediaKind kind;
    };
    const Case cases[] = {
        {"-y.jpg", MediaKind::image},
        {"-i input.mp4", MediaKind::video},
        {"it's a \"clip\"\nwith a new line.mov", MediaKind::video},
        {"concat:a.mp4|b.mp4", MediaKind::video},
        {"%d frame.m4v", MediaKind::video},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first two characters ("-y", "-i", "it", "co", "%d") give each case a folder of its
        // own, so the listing below sees only that case.
        const fs::path folder = media / std::string(c.name).substr(0, 2);
        fs::create_directories(folder);
        const fs::path file = folder / c.name;
        // The container is chosen by extension: .mov is written as "mov", .m4v as "ipod", anything
        // else as "mp4".
        if (c.kind == MediaKind::image)
            test::drawPhoto(file, {800, 600});
        else
            test::makeMovie(file, {.width = 320, .height = 240, .seconds = 0.5,
                                   .format = file.extension() == ".mov"   ? "mov"
                                             : file.extension() == ".m4v" ? "ipod"
                                                                          : "mp4"});
        const auto outcome = compressor.compressInPlace(itemFor(file, c.kind));
        EXPECT_TRUE(outcome.asReplaced());
        // Nothing else appeared beside it.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        // Only the original name remains: no sibling and no stray output named after an
        // option-like name.
        EXPECT_EQ(names, std::set<std::string>{c.name});
    }

    // Relative names beginning with "-", the way a caller in the media folder might pass them.
    const fs::path previous = fs::current_path();
    // The working directory is process-wide, so it is set back at the end for later tests.
    fs::current_path(media);
    test::makeMovie("-f.mp4", {.width = 320, .height = 240, .seconds = 0.5});
    test::drawPhoto("-o.png", {300, 200});
    // Relative source and target names that begin with "-" go straight to the single-file compress
    // calls.
    compressor.compressVideo("-f.mp4", "-y.mp4");
    compressor.compressImage("-o.png", "-v.png");
    fs::current_path(previous);
    // The output video must have both streams, and the PNG output must open.
    EXPECT_EQ(test::probeStreams(media / "-y.mp4").size(), 2u);
    EXPECT_TRUE(ImageIO::properties(media / "-v.png"));
}

// A .jpg whose bytes are not an image gives an unreadable error carrying the file's path. Nothing
// is trashed and the file is untouched.
TEST_F(CompressorTest, UnreadablePhotoIsAnErrorAndNothingIsLeft) {
    const fs::path file = root.write("media/broken.jpg", std::string(5000, 'j'));
    const FileState before = stateOf(file);
    try {
        compressor.compressInPlace(itemFor(file, MediaKind::image));
        ADD_FAILURE() << "no error";
    } catch (const CompressionError& error) {
        EXPECT_EQ(error, CompressionError::unreadable(file));
    }
    expectUnchanged(file, before);
    EXPECT_EQ(trashedCount(), 0u);
}

TEST_F(CompressorTest, DiskTooFullForTheCompressedCopy) {
    // Skips when PrivateMounts could not set up the namespace, so no mount is ever tried outside
    // it.
    if (!mountUnavailableReason.empty()) GTEST_SKIP() << mountUnavailableReason;
    struct Case {
        const char* name;
        MediaKind kind;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"photo.jpg", MediaKind::image, [](const fs::path& f) { test::drawPhoto(f, {1600, 1200}); }},
        {"clip.mp4", MediaKind::video, [](const fs::path& f) { test::makeMovie(f, {}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The original is made elsewhere and copied in, so that the tiny disk only has to hold it.
        const fs::path made = root / c.name;
        c.make(made);
        const fs::path disk = root / (std::string("disk-") + c.name);
        fs::create_directories(disk);
        // Room for the copied original plus 256 KiB. A 300'000-byte original gives a disk of
        // 562'144 bytes.
        const auto size = fs::file_size(made) + 256 * 1024;
        if (::mount("tidlow-test", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    ("size=" + std::to_string(size)).c_str()) != 0)
            GTEST_SKIP() << "cannot mount a small disk: " << std::strerror(errno);
        // Declared only after the mount succeeds, so each iteration unmounts its own disk on
        // leaving.
        Mount mounted(disk);
        const fs::path file = disk / c.name;
        fs::copy_file(made, file);
        // Fill what is left, so that the compressed copy cannot be written.
        {
            std::ofstream filler(disk / "filler", std::ios::binary);
            const std::string block(4096, '\0');
            // Writes 4096-byte zero blocks until a write fails, leaving no free space. The stream
            // closes at the end of the block.
            while (filler.write(block.data(), block.size())) {}
        }
        const FileState before = stateOf(file);
        try {
            compressor.compressInPlace(itemFor(file, c.kind));
            ADD_FAILURE() << "no error";
        } catch (const CompressionError& error) {
            // Both kinds surface as exportFailed. Image failures carry fixed text, while video
            // failures carry the ENOSPC message.
            EXPECT_EQ(error.kind(), CompressionError::Kind::exportFailed);
            if (c.kind == MediaKind::image) {
                EXPECT_EQ(error.text(), "image encoder failed");
            } else {
                EXPECT_NE(error.text().find("No space left on device"), std::string::npos) << error.text();
            }
        }
        expectUnchanged(file, before);
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(disk)) names.insert(entry.path().filename().string());
        // Only the original and the filler remain, so the partial copy was removed.
        EXPECT_EQ(names, (std::set<std::string>{c.name, "filler"}));
    }
    EXPECT_EQ(trashedCount(), 0u);
}

TEST_F(CompressorTest, OriginalComesBackWhenTheCopyCannotTakeItsPlace) {
    if (!mountUnavailableReason.empty()) GTEST_SKIP() << mountUnavailableReason;
    // A file mounted over the temporary file cannot be renamed (EBUSY): the original has already gone to the
    // Trash by then, and must come back.
    const fs::path file = root.write("media/photo.jpg", std::string(1'000'000, 'o'));
    test::setModified(file, 1'400'000'000);
    const fs::path small = root.write("small", std::string(100, 's'));
    fs::path temporary;
    std::optional<Mount> mounted;
    // The step writes the sibling and then bind-mounts small over it, so the later rename onto the
    // original fails with EBUSY. The path and the Mount are kept so the test can unmount the
    // sibling and remove it afterwards.
    const auto mountOverTheCopy = [&](MediaKind, const fs::path&, const fs::path& to) {
        std::ofstream(to) << "x";
        if (::mount(small.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0)
            throw std::runtime_error(std::string("bind mount: ") + std::strerror(errno));
        temporary = to;
        mounted.emplace(to);
    };
    try {
        compressor.compressInPlace(itemFor(file, MediaKind::image), mountOverTheCopy);
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EBUSY) << error.what();
    } catch (const std::runtime_error& error) {
        // A plain runtime_error comes only from the step's own failed bind mount.
        GTEST_SKIP() << error.what();
    }
    // All million original bytes are back in place, and the Trash is empty again.
    EXPECT_EQ(test::readBytes(file), std::string(1'000'000, 'o'));
    EXPECT_EQ(trashedCount(), 0u);
    // Unmounted before removal, since a mount point cannot be removed. TearDown would otherwise
    // find the ".tidlow-" sibling.
    mounted.reset();
    fs::remove(temporary);
}

TEST_F(CompressorTest, FileWrittenWhileItWasCompressedStaysAndNothingGoesToTheTrash) {
    const fs::path file = root.write("media/clip.mp4", std::string(1'000'000, 'o'));
    const MediaItem item = itemFor(file, MediaKind::video);
    // The chat app saves new content under the same name while the copy is being made.
    const auto writesMeanwhile = [&file](MediaKind, const fs::path&, const fs::path& to) {
        std::ofstream(to, std::ios::binary) << "small copy";
        std::ofstream(file, std::ios::binary | std::ios::app) << "new content";
    };
    EXPECT_EQ(compressor.compressInPlace(item, writesMeanwhile), CompressionOutcome::skipped("Changed since the scan"));
    EXPECT_EQ(test::readBytes(file), std::string(1'000'000, 'o') + "new content");
    EXPECT_EQ(trashedCount(), 0u);
}

TEST_F(CompressorTest, ReplacementKeepsTheOriginalsPermissionBitsAndGroup) {
    // The copy must not fall back to the user's own group.
    const std::optional<gid_t> otherGroup = test::anotherGroupOfTheUser();

    struct Case {
        const char* name;
        mode_t mode;
    };
    const Case cases[] = {
        {"shared-with-the-group.jpg", 0664},
        {"readable-by-all.jpg", 0644},
        {"group-only.jpg", 0640},
        {"private.jpg", 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = root.write(fs::path("media") / c.name, std::string(1'000'000, 'o'));
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (otherGroup) {
            // A uid of −1 leaves the owner as it is and changes only the group.
            ASSERT_EQ(::chown(file.c_str(), static_cast<uid_t>(-1), *otherGroup), 0);
        }
        std::vector<fs::path> destinations;

        // 1000 bytes is far below 900'000, so every case is replaced and its metadata can be
        // checked.
        const auto outcome = compressor.compressInPlace(itemFor(file, MediaKind::image), writing(1000, &destinations));

        ASSERT_TRUE(outcome.asReplaced());
        struct stat replaced {};
        ASSERT_EQ(::stat(file.c_str(), &replaced), 0);
        // The 07777 mask keeps the permission and special bits and drops the file type. For
        // example, 0100640 becomes 0640.
        EXPECT_EQ(replaced.st_mode & 07777, c.mode);
        if (otherGroup) {
            EXPECT_EQ(replaced.st_gid, *otherGroup);
        }
    }
}

TEST_F(CompressorTest, FileWithAnotherNameStaysSinceReplacingItWouldFreeNothing) {
    struct Case {
        const char* name;
        bool linkedDuringTheCompression;
    };
    const Case cases[] = {{"linked before", false}, {"linked while the copy is made", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = root.write("media/clip.mp4", std::string(1'000'000, 'o'));
        const fs::path otherName = root / "media" / "saved elsewhere.mp4";
        if (!c.linkedDuringTheCompression) fs::create_hard_link(file, otherName);
        const MediaItem item = itemFor(file, MediaKind::video);
        const FileState before = stateOf(file);
        // The link is made after the scan but before the rename, so a link count checked only at
        // scan time would miss it.
        const auto linking = [&](MediaKind, const fs::path&, const fs::path& to) {
            std::ofstream(to, std::ios::binary) << "small copy";
            if (c.linkedDuringTheCompression) fs::create_hard_link(file, otherName);
        };

        EXPECT_EQ(compressor.compressInPlace(item, linking),
                  CompressionOutcome::skipped("Also saved under another name"));
        expectUnchanged(file, before);
        // Both names are one inode, so the same snapshot must match through either name.
        expectUnchanged(otherName, before);
        EXPECT_EQ(fs::hard_link_count(file), 2u);
        EXPECT_EQ(trashedCount(), 0u);
        // Both names are removed so the next case starts without a stale link. Otherwise
        // create_hard_link would throw and root.write would write into the linked file.
        fs::remove(file);
        fs::remove(otherName);
    }
}
