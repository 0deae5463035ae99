// Saving copies into a chosen folder: safe folder names, free file names, and copies that never replace or
// leave half a file behind.
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileExporter.h"
#include "Log.h"
#include "platform/FileTransfer.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"

using namespace tidlow;
namespace fs = std::filesystem;

namespace {

using test::readFile;
using test::somethingAt;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

} // namespace

TEST(FileExporterTest, SafeName) {
    struct Case {
        const char* what;
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"slashes and colons", "Trip 2024/25: Rome", "Trip 2024-25- Rome"},
        {"spaces and dots trimmed at both ends", " . Family chat.. ", "Family chat"},
        {"only dots and spaces", " . .. ", "Chat"},
        {"empty", "", "Chat"},
        {"tabs, line breaks and Unicode spaces", "\t\n\xE2\x80\xA8\xC2\xA0" "Chat name\xE3\x80\x80\r\n", "Chat name"},
        {"inner dots and spaces stay", "a . b", "a . b"},
        {"200 characters: the first 120", std::string(200, 'x'), std::string(120, 'x')},
        // FAT and exFAT drop a trailing space or dot, so the cut is trimmed again.
        {"a cut ending in a space is trimmed", "  " + std::string(119, 'x') + " y", std::string(119, 'x')},
        {"a cut ending in dots is trimmed", std::string(118, 'x') + ".. y", std::string(118, 'x')},
        // Chat names come from other people: NUL once made saving loop forever.
        {"NUL", std::string("Fam\0ily", 7), "Fam-ily"},
        {"control characters inside", "a\tb\nc\x7F" "d", "a-b-c-d"},
        {"characters FAT refuses", "a<b>c\"d\\e|f?g*h", "a-b-c-d-e-f-g-h"},
        {"120 characters of two bytes each", repeated("\xC3\xA9", 200), repeated("\xC3\xA9", 120)},
        // e + combining acute is one user-perceived character of three bytes: 120 of them would not fit a
        // file name, so the cut comes at the last whole character within 255 bytes.
        {"characters too long for a file name", repeated("e\xCC\x81", 200), repeated("e\xCC\x81", 85)},
        {"a flag is one character", repeated("\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9", 3), repeated("\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9", 3)},
        {"bytes that are not UTF-8 are kept", ".\xFF/chat\xE9.", "\xFF-chat\xE9"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileExporter::safeName(c.name), c.expected) << c.what;
}

TEST(FileExporterTest, SafeFileName) {
    struct Case {
        const char* what;
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"an ordinary name", "IMG_0001.jpg", "IMG_0001.jpg"},
        {"characters FAT refuses", "what? \"now\": a|b*c<d>.jpg", "what- -now-- a-b-c-d-.jpg"},
        {"a backslash and a line break", "a\\b\nc.jpg", "a-b-c.jpg"},
        {"trailing dots and spaces", "notes. . ", "notes"},
        {"leading ones stay", " .hidden", " .hidden"},
        {"nothing left", " ..", "File"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileExporter::safeFileName(c.name), c.expected) << c.what;
}

TEST(FileExporterTest, UniqueURL) {
    test::TempDir dir;
    for (const char* name : {"photo.jpg", "photo 2.jpg", "README", "archive.tar.gz", ".hidden", "name."})
        dir.write(name, "x");
    fs::create_directory_symlink("nowhere", dir / "link.jpg");  // dangling, yet the name is taken
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"free.jpg", "free.jpg"},
        {"photo.jpg", "photo 3.jpg"},
        {"README", "README 2"},
        {"archive.tar.gz", "archive.tar 2.gz"},
        {".hidden", ".hidden 2"},
        {"name.", "name. 2"},
        {"link.jpg", "link 2.jpg"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileExporter::uniqueURL(c.name, dir.path()), dir / c.expected) << c.name;
}

TEST(FileExporterTest, CopiesIntoChatFoldersWithoutReplacing) {
    test::TempDir source;
    test::TempDir target;
    std::vector<std::string> logged;
    setLogSink([&](const LogLine& line) {
        if (line.category == "export") logged.push_back(line.message);
    });
    const fs::path photo = source.write("Family/photo.jpg", "12345");
    const fs::path other = source.write("Other/photo.jpg", "1234567");
    const fs::path voice = source.write("Family/voice.opus", "12");
    test::setModified(photo, 1600000000.5);
    ::chmod(photo.c_str(), 0604);
    target.write("Trip-Rome/photo.jpg", "already here");
    target.write("blocked", "a file where a folder should go");

    const FileExporter::Result result = FileExporter::copy(
        {
            {photo, "Family"},
            {other, "Family"},             // same name and folder: "photo 2.jpg"
            {voice, std::nullopt},         // straight into the chosen folder
            {photo, "Trip/Rome"},          // a name that exists there already
            {source / "gone.jpg", "Family"},
            {photo, "blocked"},            // the sub-folder cannot be made
        },
        target.path());
    setLogSink(nullptr);

    EXPECT_EQ(result.copied, 4);
    EXPECT_EQ(result.bytes, 5 + 7 + 2 + 5);
    EXPECT_EQ(result.failures,
              (std::vector<std::string>{"gone.jpg: No such file or directory", "photo.jpg: Not a directory"}));
    EXPECT_EQ(namesIn(target / "Family"), (std::vector<std::string>{"photo 2.jpg", "photo.jpg"}));
    EXPECT_EQ(readFile(target / "Family" / "photo.jpg"), "12345");
    EXPECT_EQ(readFile(target / "Family" / "photo 2.jpg"), "1234567");
    EXPECT_EQ(readFile(target / "voice.opus"), "12");
    EXPECT_EQ(readFile(target / "Trip-Rome" / "photo.jpg"), "already here");
    EXPECT_EQ(readFile(target / "Trip-Rome" / "photo 2.jpg"), "12345");
    struct stat info {};
    ::stat((target / "Family" / "photo.jpg").c_str(), &info);
    EXPECT_EQ(info.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(readFile(photo), "12345");  // a copy, not a move
    EXPECT_EQ(logged, std::vector<std::string>{"copied 4 files, 2 failed"});
}

TEST(FileExporterTest, CopyNeverReplacesAnExistingFile) {
    // The name was free when it was chosen but someone took it before the copy was finished.
    test::TempDir dir;
    const fs::path from = dir.write("from.jpg", "new");
    const fs::path to = dir.write("to.jpg", "theirs");
    try {
        FileTransfer::copyWithoutReplacing(from, to);
        FAIL() << "replaced an existing file";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EEXIST);
    }
    EXPECT_EQ(readFile(to), "theirs");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"from.jpg", "to.jpg"}));
}

TEST(FileExporterTest, FullTargetLeavesNoHalfWrittenCopy) {
    test::TempDir source;
    test::TempDir target;
    const fs::path drive = target / "drive";
    fs::create_directories(drive);
    auto mount = std::make_unique<test::TmpfsMount>(drive, 256 << 10);
    if (!mount->mounted()) GTEST_SKIP() << mount->reason();
    const fs::path big = source.write("big.mp4", std::string(1 << 20, 'v'));
    const fs::path small = source.write("small.jpg", "s");

    const FileExporter::Result result = FileExporter::copy({{big, "Chat"}, {small, "Chat"}}, drive);

    EXPECT_EQ(result.copied, 1);
    EXPECT_EQ(result.failures, std::vector<std::string>{"big.mp4: No space left on device"});
    EXPECT_EQ(namesIn(drive / "Chat"), std::vector<std::string>{"small.jpg"});
    mount.reset();
}

// A source may have become something else since the scan. Only regular files are copied: a FIFO must not
// keep the save waiting for a writer, and a link (to a device, say) is not followed.
TEST(FileExporterTest, OnlyRegularFilesAreCopiedAndNothingWaits) {
    test::TempDir source;
    test::TempDir target;
    const fs::path fifo = source / "chat/fifo.mp4";
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const fs::path toDevice = source / "chat/device.jpg";
    fs::create_symlink("/dev/null", toDevice);
    const fs::path toFile = source / "chat/link.jpg";
    const fs::path photo = source.write("chat/photo.jpg", "12345");
    fs::create_symlink(photo, toFile);

    std::atomic<bool> done = false;
    FileExporter::Result result;
    std::thread saving([&] {
        result = FileExporter::copy({{fifo, "Chat"}, {toDevice, "Chat"}, {toFile, "Chat"}, {photo, "Chat"}},
                                    target.path());
        done = true;
    });
    for (int i = 0; i < 3000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
        // Release the waiting open, so the test can end and report.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    saving.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(result.copied, 1);
    EXPECT_EQ(result.failures, (std::vector<std::string>{"fifo.mp4: Invalid argument",
                                                         "device.jpg: Too many levels of symbolic links",
                                                         "link.jpg: Too many levels of symbolic links"}));
    EXPECT_EQ(namesIn(target / "Chat"), std::vector<std::string>{"photo.jpg"});
}

TEST(FileExporterTest, OddChatNamesAndLongFileNamesAreSaved) {
    test::TempDir source;
    test::TempDir target;
    // The longest name a file may have: saved twice, the second copy's numbered name must be shortened.
    const std::string longName = std::string(251, 'n') + ".jpg";
    const fs::path photo = source.write(longName, "12345");
    const fs::path odd = source.write("what? \"now\".jpg", "123");

    const FileExporter::Result result = FileExporter::copy(
        {{photo, std::string("Fam\0ily", 7)}, {photo, std::string("Fam\0ily", 7)}, {odd, "a<b>|c"}}, target.path());

    EXPECT_EQ(result.failures, std::vector<std::string>{});
    EXPECT_EQ(result.copied, 3);
    EXPECT_EQ(namesIn(target.path()), (std::vector<std::string>{"Fam-ily", "a-b--c"}));
    EXPECT_EQ(namesIn(target / "Fam-ily"), (std::vector<std::string>{std::string(249, 'n') + " 2.jpg", longName}));
    EXPECT_EQ(namesIn(target / "a-b--c"), std::vector<std::string>{"what- -now-.jpg"});
}
