// The freedesktop.org Trash: where files go, their .trashinfo, names that must not collide or be lost, and
// putting files back, on the home trash and on a second file system.
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <system_error>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include "Utf8.h"
#include <unistd.h>

#include "platform/Trash.h"
#include "support/TempDir.h"
#include "support/TemporaryHome.h"
#include "support/TmpfsMount.h"

using namespace tidlow;
namespace fs = std::filesystem;

namespace {

using test::readFile;
using test::somethingAt;

// Each '%' with at least two characters after it is read as two hex digits and becomes that byte,
// so "caf%C3%A9" gives the bytes of "café"; anything else, including a '%' too near the end, is
// copied as it is.
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The parts of a .trashinfo that the tests check; a key absent from the file leaves its field
// empty.
struct TrashInfo {
    std::string header, path, deletionDate;
};

/// The .trashinfo of a file in the Trash, split into its three lines.
TrashInfo infoOf(const fs::path& inTrash) {
    // The info folder is a sibling of files/: Trash/files/photo.jpg maps to
    // Trash/info/photo.jpg.trashinfo.
    const fs::path info = inTrash.parent_path().parent_path() / "info" / (inTrash.filename().string() + ".trashinfo");
    std::istringstream lines(readFile(info));
    TrashInfo result;
    std::string line;
    // The first line is taken as the header whatever it says; later lines are matched by prefix,
    // and a repeated key keeps its last value.
    std::getline(lines, result.header);
    while (std::getline(lines, line)) {
        if (line.rfind("Path=", 0) == 0) result.path = line.substr(5);
        if (line.rfind("DeletionDate=", 0) == 0) result.deletionDate = line.substr(13);
    }
    return result;
}

fs::path infoFileOf(const fs::path& inTrash) {
    return inTrash.parent_path().parent_path() / "info" / (inTrash.filename().string() + ".trashinfo");
}

// Permission bits of the entry itself, links not followed, sticky bit included; if lstat fails the
// zeroed struct gives 0.
int modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return static_cast<int>(info.st_mode & 07777);
}

// Each test gets a fresh temporary home, whose trash it inspects, and a separate media folder for
// the files it trashes.
class TrashTest : public ::testing::Test {
protected:
    test::TemporaryHome home;
    test::TempDir media;
};

} // namespace

TEST_F(TrashTest, HomeTrashGetsFileAndInfoInLocalTime) {
    const fs::path file = media.write("Family/photo.jpg", "abc");
    // A zone 5:30 east of UTC shows that DeletionDate is local time, not UTC.
    const char* oldZone = std::getenv("TZ");
    const std::string savedZone = oldZone ? oldZone : "";
    ::setenv("TZ", "XYZ-5:30", 1);
    ::tzset();
    // Local time of the XYZ-5:30 zone worked out by hand, without the zone setting: now plus 5 h
    // 30 min formatted as UTC, so 12:00:00 UTC reads 17:30:00.
    auto stamp = [] {
        const std::time_t shifted = std::time(nullptr) + 5 * 3600 + 30 * 60;
        std::tm utc{};
        ::gmtime_r(&shifted, &utc);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
        return std::string(text);
    };
    // The two stamps bracket the recorded DeletionDate; their fixed-width format makes string
    // order match time order.
    const std::string before = stamp();
    const fs::path place = moveToTrash(file);
    const std::string after = stamp();
    // The old zone, or its absence, is put back before the checks.
    if (oldZone) ::setenv("TZ", savedZone.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();

    EXPECT_EQ(place, home.trash() / "files" / "photo.jpg");
    EXPECT_EQ(readFile(place), "abc");
    EXPECT_FALSE(somethingAt(file));
    const TrashInfo info = infoOf(place);
    EXPECT_EQ(info.header, "[Trash Info]");
    EXPECT_EQ(info.path, file.string());
    EXPECT_GE(info.deletionDate, before);
    EXPECT_LE(info.deletionDate, after);
    // Exactly YYYY-MM-DDTHH:MM:SS, with no zone suffix and no fractions of a second.
    EXPECT_EQ(info.deletionDate.size(), 19u) << info.deletionDate;
    EXPECT_EQ(modeOf(home.trash()), 0700);
    EXPECT_EQ(modeOf(home.trash() / "files"), 0700);
}

// A file is taken out of the folder that was opened and checked, and put back there: a folder swapped for a
// link to another one meanwhile leads nowhere.
TEST_F(TrashTest, FileInAnOpenFolderGoesFromThatFolderAndComesBackThere) {
    const fs::path checked = media / "Family";
    media.write("Family/photo.jpg", "checked");
    const fs::path elsewhere = media.write("Elsewhere/photo.jpg", "someone else's");
    // Opened while it is still the real folder, the descriptor keeps referring to that folder
    // after the rename.
    const int folder = ::open(checked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    fs::rename(checked, media / "Family moved");
    // The checked path now leads through a link to Elsewhere, so a lookup by path would reach the
    // wrong photo.jpg.
    fs::create_directory_symlink(media / "Elsewhere", checked);

    // The file is found through the descriptor by its bare name; the full path is what the
    // .trashinfo records.
    const fs::path place = moveToTrash(folder, "photo.jpg", checked / "photo.jpg");
    EXPECT_EQ(readFile(place), "checked");
    EXPECT_EQ(infoOf(place).path, (checked / "photo.jpg").string());
    EXPECT_FALSE(somethingAt(media / "Family moved/photo.jpg"));
    EXPECT_EQ(readFile(elsewhere), "someone else's");

    // Through the descriptor again, so the file lands in the renamed folder and not behind the
    // link.
    restoreFromTrash(place, folder, "photo.jpg");
    EXPECT_EQ(readFile(media / "Family moved/photo.jpg"), "checked");
    EXPECT_EQ(readFile(elsewhere), "someone else's");
    EXPECT_FALSE(somethingAt(place));
    ::close(folder);
}

TEST_F(TrashTest, HomeTrashFollowsDataHome) {
    struct Case {
        const char* name;
        const char* dataHome;  // nullptr: unset
        fs::path expectedTrash;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME set", "/custom-data", media / "custom-data" / "Trash"},
        {"XDG_DATA_HOME unset", nullptr, home.dataHome() / "Trash"},
        // A relative XDG_DATA_HOME is invalid by the base directory specification and ignored.
        {"XDG_DATA_HOME relative", "relative/data", home.dataHome() / "Trash"},
    };
    int n = 0;
    // An absolute value is placed under the media folder, so "/custom-data" becomes
    // <media>/custom-data.
    for (const Case& c : cases) {
        if (!c.dataHome)
            ::unsetenv("XDG_DATA_HOME");
        else if (c.dataHome[0] == '/')
            ::setenv("XDG_DATA_HOME", (media.path().string() + c.dataHome).c_str(), 1);
        else
            ::setenv("XDG_DATA_HOME", c.dataHome, 1);
        const fs::path file = media.write("f" + std::to_string(++n), "x");
        EXPECT_EQ(moveToTrash(file), c.expectedTrash / "files" / file.filename()) << c.name;
    }
}

TEST_F(TrashTest, OddNamesSurviveTrashAndPutBack) {
    // 125 two-byte é sequences make 250 bytes and "x.jpg" brings the name to 255, so a cut to fit
    // must fall between sequences.
    std::string utf8Long;
    while (utf8Long.size() < 250) utf8Long += "\xC3\xA9";  // é: a cut must not split it
    utf8Long += "x.jpg";
    struct Case {
        const char* what;
        std::string name;
    };
    const Case cases[] = {
        {"space", "with space.jpg"},
        {"quotes", "it's \"quoted\".jpg"},
        {"leading dash", "-rf.jpg"},
        {"line break", "line\nbreak.jpg"},
        {"percent and hash", "100% #1.jpg"},
        {"not UTF-8", "caf\xE9\xFF.jpg"},
        {"UTF-8", "caf\xC3\xA9 \xF0\x9F\x98\x80.jpg"},
        {"hidden", ".nomedia"},
        {"255 bytes", std::string(251, 'x') + ".jpg"},
        {"255 bytes of UTF-8", utf8Long},
        {"255 bytes without extension", std::string(255, 'y')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.name.size(), 255u);
        const fs::path file = media.write(fs::path("chat") / c.name, c.name);
        const fs::path place = moveToTrash(file);
        EXPECT_EQ(place.parent_path(), home.trash() / "files");
        EXPECT_EQ(readFile(place), c.name);
        EXPECT_FALSE(somethingAt(file));
        const std::string trashName = place.filename().string();
        // Adding ".trashinfo", 10 bytes, must still fit a 255-byte name, so trash names are at
        // most 245 bytes.
        EXPECT_LE(trashName.size() + 10, 255u);
        if (c.name.size() <= 245) {
            EXPECT_EQ(trashName, c.name);
        }
        // Shortening a valid UTF-8 name must not split a multi-byte sequence.
        if (isValidUtf8(c.name)) {
            EXPECT_TRUE(isValidUtf8(trashName)) << trashName;
        }
        // A shortened name with a dot keeps ".jpg" at its end; the 255 y's have no dot and are
        // skipped here.
        if (c.name.size() > 245 && c.name.find('.') != std::string::npos) {
            EXPECT_EQ(trashName.substr(trashName.size() - 4), ".jpg");
        }

        const TrashInfo info = infoOf(place);
        EXPECT_EQ(percentDecoded(info.path), file.string());
        // Path= holds only printable ASCII other than space, so the line break, the spaces and
        // bytes of 0x7F and above must come percent-encoded.
        for (const char ch : info.path) EXPECT_TRUE(ch > ' ' && ch < 0x7F) << "raw byte in Path=: " << info.path;

        // Putting back removes both the trash copy and its info file.
        restoreFromTrash(place, file);
        EXPECT_EQ(readFile(file), c.name);
        EXPECT_FALSE(somethingAt(place));
        EXPECT_FALSE(somethingAt(infoFileOf(place)));
    }
}

TEST_F(TrashTest, NamesInTheTrashAreNeverReplaced) {
    const fs::path files = home.trash() / "files";
    const fs::path infos = home.trash() / "info";
    // Three files of one name from three chats.
    std::vector<fs::path> places;
    for (const char* chat : {"a", "b", "c"}) places.push_back(moveToTrash(media.write(fs::path(chat) / "photo.jpg", chat)));
    // A taken name gets a counter before the extension, starting at 2.
    EXPECT_EQ(places, (std::vector<fs::path>{files / "photo.jpg", files / "photo.2.jpg", files / "photo.3.jpg"}));
    EXPECT_EQ(readFile(places[1]), "b");
    EXPECT_EQ(infoOf(places[2]).path, (media / "c" / "photo.jpg").string());

    // A file in files/ without its info, and an info without its file: both names are passed over.
    fs::create_directories(files);
    { std::ofstream(files / "clip.mp4") << "orphan"; }
    { std::ofstream(infos / "note.txt.trashinfo") << "stale"; }
    // The orphan clip.mp4 with no info still counts as taken, so the new clip becomes clip.2.mp4
    // and no info is written for the orphan.
    EXPECT_EQ(moveToTrash(media.write("clip.mp4", "new clip")), files / "clip.2.mp4");
    EXPECT_EQ(readFile(files / "clip.mp4"), "orphan");
    EXPECT_FALSE(somethingAt(infos / "clip.mp4.trashinfo"));
    // A stale info with no file also makes note.txt taken; the stale info is left as it was.
    EXPECT_EQ(moveToTrash(media.write("note.txt", "new note")), files / "note.2.txt");
    EXPECT_EQ(readFile(infos / "note.txt.trashinfo"), "stale");

    // Without an extension the number goes at the end.
    EXPECT_EQ(moveToTrash(media.write("x/README", "1")), files / "README");
    EXPECT_EQ(moveToTrash(media.write("y/README", "2")), files / "README.2");

    // Two names too long for their .trashinfo that share their first 245 bytes stay apart.
    const std::string longName = std::string(245, 'L');
    // 245 L's plus "-one.jpg" or "-two.jpg" is 253 bytes, over the 245-byte limit; a plain cut at
    // 245 bytes would give both the same name.
    const fs::path first = moveToTrash(media.write(longName + "-one.jpg", "one"));
    const fs::path second = moveToTrash(media.write(longName + "-two.jpg", "two"));
    EXPECT_NE(first, second);
    EXPECT_EQ(readFile(first), "one");
    EXPECT_EQ(readFile(second), "two");
    // The info keeps the full original path, not the shortened name.
    EXPECT_EQ(percentDecoded(infoOf(second).path), (media / (longName + "-two.jpg")).string());
}

TEST_F(TrashTest, VanishedFileIsAnErrorAndChangesNothing) {
    try {
        moveToTrash(media / "gone.jpg");
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        // The error carries the errno of the failed call, with the C library's text for ENOENT.
        EXPECT_EQ(e.code().value(), ENOENT);
        EXPECT_EQ(e.code().message(), "No such file or directory");
    }
    // No .trashinfo is written for a move that failed.
    EXPECT_FALSE(somethingAt(home.trash() / "info" / "gone.jpg.trashinfo"));
    EXPECT_THROW(moveToTrash(""), std::system_error);
}

TEST_F(TrashTest, PutBackNeverReplacesAndNeedsTheTrashCopy) {
    const fs::path file = media.write("chat/a.jpg", "old");
    const fs::path place = moveToTrash(file);
    media.write("chat/a.jpg", "new");
    try {
        // Putting back refuses with EEXIST instead of overwriting; the new file, the trash copy
        // and its info all stay as they were.
        restoreFromTrash(place, file);
        FAIL() << "replaced the file at the original path";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EEXIST);
    }
    EXPECT_EQ(readFile(file), "new");
    EXPECT_EQ(readFile(place), "old");
    EXPECT_TRUE(somethingAt(infoFileOf(place)));

    fs::remove(file);
    restoreFromTrash(place, file);
    EXPECT_EQ(readFile(file), "old");
    EXPECT_FALSE(somethingAt(infoFileOf(place)));
    try {
        // The trash copy is gone, so restoring the same place again fails with ENOENT even to a
        // free path.
        restoreFromTrash(place, media / "chat" / "b.jpg");
        FAIL() << "restored a file that is no longer in the Trash";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
    }
}

namespace {

/// Each case mounts a fresh tmpfs: a volume other than the one of the home trash.
class VolumeTrashTest : public TrashTest {
protected:
    /// Mounts a fresh volume; sets `skipReason` when mounting is not allowed here.
    void mountVolume(const fs::path& folder) {
        fs::create_directories(folder);
        auto mount = std::make_unique<test::TmpfsMount>(folder);
        // A failed mount is kept too; its destructor then does nothing, and the test checks
        // skipReason.
        if (!mount->mounted()) skipReason = mount->reason();
        mounts.push_back(std::move(mount));
    }
    std::string skipReason;
    // This fixture's members are destroyed before those of its TrashTest base, which is what puts
    // the unmount first.
    std::vector<std::unique_ptr<test::TmpfsMount>> mounts;  // unmounted before `media` goes
    const std::string uid = std::to_string(::getuid());
};

} // namespace

TEST_F(VolumeTrashTest, FileOnAnotherVolumeGoesToThatVolumesTrash) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& top)> prepare;
        std::string expectedTrash;  // relative to the volume's top
    };
    const Case cases[] = {
        {"no shared trash: .Trash-$uid is made", [](const fs::path&) {}, ".Trash-" + uid},
        {"shared .Trash with the sticky bit: its $uid folder",
         [](const fs::path& top) {
             // A shared .Trash with mode 01777, writable by all but sticky, is used through the
             // user's folder inside it.
             fs::create_directory(top / ".Trash");
             ::chmod((top / ".Trash").c_str(), 01777);
         },
         ".Trash/" + uid},
        {"shared .Trash without the sticky bit is not used",
         [](const fs::path& top) {
             // Without the sticky bit the shared .Trash is passed over for .Trash-$uid.
             fs::create_directory(top / ".Trash");
             ::chmod((top / ".Trash").c_str(), 0777);
         },
         ".Trash-" + uid},
        {"shared .Trash that is a symbolic link is not used",
         [](const fs::path& top) {
             fs::create_directory(top / "elsewhere");
             ::chmod((top / "elsewhere").c_str(), 01777);
             // A relative link to a sticky folder on the same volume: being a link rules it out.
             fs::create_directory_symlink("elsewhere", top / ".Trash");
         },
         ".Trash-" + uid},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh volume per case, volume1 to volume4, so one case's trash folders do not reach
        // the next.
        const fs::path top = media / ("volume" + std::to_string(++n));
        mountVolume(top);
        // GTEST_SKIP returns from the test, so the remaining cases are skipped too.
        if (!skipReason.empty()) GTEST_SKIP() << skipReason;
        c.prepare(top);
        const fs::path file = top / "chat" / "v.jpg";
        fs::create_directories(file.parent_path());
        { std::ofstream(file) << "volume photo"; }

        const fs::path place = moveToTrash(file);
        EXPECT_EQ(place, top / c.expectedTrash / "files" / "v.jpg");
        EXPECT_EQ(readFile(place), "volume photo");
        EXPECT_EQ(infoOf(place).path, file.string());
        // For the shared case this is the user's folder inside .Trash, not .Trash itself.
        EXPECT_EQ(modeOf(top / c.expectedTrash), 0700);
        EXPECT_FALSE(somethingAt(home.trash() / "files" / "v.jpg"));
        // Only the link case has an elsewhere folder, and nothing may have been written through
        // the link.
        if (somethingAt(top / "elsewhere")) {
            EXPECT_TRUE(fs::is_empty(top / "elsewhere"));
        }

        restoreFromTrash(place, file);
        EXPECT_EQ(readFile(file), "volume photo");
        EXPECT_FALSE(somethingAt(infoFileOf(place)));
    }
}

TEST_F(VolumeTrashTest, VolumeWithoutUsableTrashCopiesIntoTheHomeTrash) {
    const fs::path top = media / "volume";
    mountVolume(top);
    if (!skipReason.empty()) GTEST_SKIP() << skipReason;
    // .Trash-$uid is a symbolic link somebody else planted: it must not be followed.
    fs::create_directory(top / "elsewhere");
    // A link named .Trash-$uid to a real folder on the volume; it is passed over, so the file goes
    // to the home trash on the other file system.
    fs::create_directory_symlink("elsewhere", top / (".Trash-" + uid));
    const fs::path file = top / "chat" / "big.mp4";
    fs::create_directories(file.parent_path());
    // 3 << 20 is 3 MiB of 'v'.
    const std::string content(3 << 20, 'v');
    { std::ofstream(file, std::ios::binary) << content; }
    ::chmod(file.c_str(), 0640);
    // The mode and modification time must survive the copy; only whole seconds of the time are
    // checked below.
    test::setModified(file, 1500000000.25);

    const fs::path place = moveToTrash(file);
    EXPECT_EQ(place, home.trash() / "files" / "big.mp4");
    EXPECT_EQ(readFile(place), content);
    EXPECT_FALSE(somethingAt(file));
    EXPECT_TRUE(fs::is_empty(top / "elsewhere"));
    EXPECT_EQ(infoOf(place).path, file.string());
    struct stat info {};
    ::stat(place.c_str(), &info);
    EXPECT_EQ(info.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // No temporary copy is left in the home trash.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(home.trash() / "files")) ++entries;
    EXPECT_EQ(entries, 1);

    // Back across the file systems again.
    restoreFromTrash(place, file);
    EXPECT_EQ(readFile(file), content);
    ::stat(file.c_str(), &info);
    EXPECT_EQ(info.st_mtim.tv_sec, 1500000000);
    EXPECT_FALSE(somethingAt(place));
    EXPECT_FALSE(somethingAt(infoFileOf(place)));
    entries = 0;
    // After putting back, the chat folder likewise holds only the restored file.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(VolumeTrashTest, FullVolumeLeavesNothingHalfWritten) {
    // Putting back onto a volume that has no room: the copy fails, nothing appears under the original name,
    // and the file stays in the Trash with its info.
    const fs::path top = media / "small";
    fs::create_directories(top);
    // 256 << 10 is 262144 bytes, too small for the 1 MiB (1 << 20) file moved to the Trash below.
    auto mount = std::make_unique<test::TmpfsMount>(top, 256 << 10);
    if (!mount->mounted()) GTEST_SKIP() << mount->reason();
    const fs::path file = media.write("big.bin", std::string(1 << 20, 'b'));
    const fs::path place = moveToTrash(file);
    const fs::path original = top / "big.bin";
    try {
        restoreFromTrash(place, original);
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOSPC);
    }
    // An empty volume also rules out a leftover temporary file from the failed copy.
    EXPECT_TRUE(fs::is_empty(top));
    EXPECT_EQ(fs::file_size(place), 1u << 20);
    EXPECT_TRUE(somethingAt(infoFileOf(place)));
    mount.reset();
}
