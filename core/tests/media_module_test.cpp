// The media module is loaded on first use: why it cannot be loaded is told, and a program without it reads no
// picture, video or text and says so once, without crashing.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ImageIO.h"
#include "platform/MediaModule.h"
#include "platform/ModuleLoader.h"
#include "platform/Subprocess.h"
#include "platform/VideoFrame.h"
#include "support/LogCapture.h"
#include "support/Pictures.h"
#include "support/TempDir.h"

namespace tidlow {
namespace {

namespace fs = std::filesystem;

// Returns the first candidate place that exists, or an empty path when none does; the two failure
// cases that need a real library load from whatever this returns.
fs::path builtModule() {
    const std::vector<fs::path> places = modulePlaces(mediaModuleFileName);
    const auto found =
        std::find_if(places.begin(), places.end(), [](const fs::path& place) { return fs::exists(place); });
    return found == places.end() ? fs::path() : *found;
}

TEST(MediaModule, BuildTreeProgramsFindTheBuiltModule) {
    auto loaded = loadModule<MediaModule>(modulePlaces(mediaModuleFileName), mediaModuleEntryName,
                                          mediaModuleInterfaceVersion);
    // loadModule yields either the module pointer or a reason string, so asserting the alternative
    // first keeps std::get from throwing and prints the reason when loading fails.
    ASSERT_TRUE(std::holds_alternative<const MediaModule*>(loaded)) << std::get<std::string>(loaded);
    EXPECT_NE(std::get<const MediaModule*>(loaded), nullptr);
}

// One way for loading to fail. The places are made by a function because each run gets a fresh
// temporary folder that exists only inside the test.
struct FailedLoad {
    std::string name;
    /// Makes the places to load from in the folder.
    std::function<std::vector<fs::path>(const test::TempDir&)> places;
    const char* entryName = mediaModuleEntryName;
    int interfaceVersion = mediaModuleInterfaceVersion;
    // Matched as a substring, so the full message may carry more text, such as whole paths.
    std::string reason;  ///< what the reason says
};

// Lets gtest print a case by its name rather than by its raw bytes.
void PrintTo(const FailedLoad& failed, std::ostream* out) { *out << failed.name; }

class MediaModuleFailedLoad : public testing::TestWithParam<FailedLoad> {};

TEST_P(MediaModuleFailedLoad, SaysWhy) {
    const test::TempDir folder;
    const FailedLoad& failed = GetParam();
    auto loaded = loadModule<MediaModule>(failed.places(folder), failed.entryName, failed.interfaceVersion);
    ASSERT_TRUE(std::holds_alternative<std::string>(loaded));
    EXPECT_NE(std::get<std::string>(loaded).find(failed.reason), std::string::npos) << std::get<std::string>(loaded);
}

// Relative and never written, so joined to a fresh folder it names a place where nothing exists.
const fs::path missingPlace = "lib/tidlow/libtidlow_media.so";

// The last argument names each generated test after its case, so the names must be unique and
// valid test-name characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediaModuleFailedLoad,
    testing::Values(
        FailedLoad{"missing", [](const test::TempDir& folder) { return std::vector{folder / missingPlace}; },
                   mediaModuleEntryName, mediaModuleInterfaceVersion, "not found in "},
        FailedLoad{"notALibrary",
                   [](const test::TempDir& folder) {
                       // The file exists but holds text, so the loader must reject it and its
                       // reason must name that file.
                       return std::vector{folder.write("libtidlow_media.so", "not a shared library\n")};
                   },
                   mediaModuleEntryName, mediaModuleInterfaceVersion, "libtidlow_media.so"},
        FailedLoad{"missingFirstThenNotALibrary",
                   [](const test::TempDir& folder) {
                       // The first place is missing and the second is an empty file; the expected
                       // reason names the second, so a missing first place must not end the
                       // search.
                       return std::vector{folder / missingPlace, folder.write("other/libtidlow_media.so", "")};
                   },
                   mediaModuleEntryName, mediaModuleInterfaceVersion, "other/libtidlow_media.so"},
        FailedLoad{"withoutTheEntry", [](const test::TempDir&) { return std::vector{builtModule()}; },
                   "no_such_entry", mediaModuleInterfaceVersion, "has no no_such_entry"},
        FailedLoad{"anotherVersion", [](const test::TempDir&) { return std::vector{builtModule()}; },
                   mediaModuleEntryName, mediaModuleInterfaceVersion + 1, "built for another version"}),
    [](const testing::TestParamInfo<FailedLoad>& info) { return info.param.name; });

// Run only as the copy below starts it: a program whose module is not where it looks.
TEST(MediaModuleMissingChild, DISABLED_ReadsNothingAndSaysSoOnce) {
    const test::TempDir folder;
    // From the start: drawing the photo below asks for the module first.
    const test::LogCapture log;
    // Started before the JPEG is saved, because saving the photo goes through that library.
    test::startVips();
    const fs::path photo = folder / "photo.jpg";
    test::saveJpeg(test::uniformPicture(64, 48, 128), photo);

    // Each reader must return an empty result rather than crash when the module is absent.
    EXPECT_FALSE(ImageIO::properties(photo));
    EXPECT_FALSE(ImageIO::thumbnail(photo, 32));
    EXPECT_FALSE(ImageIO::squareThumbnail(photo, 32));
    EXPECT_FALSE(VideoFrame::thumbnail(photo, 32));
    // Building a picture from raw pixels reports the absence by throwing instead.
    EXPECT_THROW(Picture::fromPixels(2, 2, 1, std::vector<uint8_t>(4, 0)), std::runtime_error);

    const auto lines = log.lines();
    // Counts only error lines about the load; exactly one means all five calls above together
    // report the missing module once.
    const auto errors = std::count_if(lines.begin(), lines.end(), [](const LogLine& line) {
        return line.level == LogLevel::error && line.message.find("cannot be loaded") != std::string::npos;
    });
    EXPECT_EQ(errors, 1);
}

TEST(MediaModuleMissing, AProgramWithoutItReadsNothingAndSaysSoOnce) {
    // A copy of this program outside the build tree, with no module beside it, as an install that lost it.
    const test::TempDir folder;
    // Under bin of a fresh folder, so the places searched relative to the program lie in the
    // temporary folder, where nothing is.
    const fs::path program = folder / "bin" / "media_module_test";
    fs::create_directories(program.parent_path());
    // On Linux, /proc/self/exe is a link to the running executable, so this copies the test binary
    // itself.
    fs::copy_file(fs::read_symlink("/proc/self/exe"), program);
    // The child test is disabled, so it runs only with the also-run flag and the filter that names
    // it.
    const Subprocess::Result result =
        Subprocess::run({program.string(), "--gtest_also_run_disabled_tests",
                         "--gtest_filter=MediaModuleMissingChild.DISABLED_ReadsNothingAndSaysSoOnce"});
    EXPECT_TRUE(result.succeeded()) << result.standardOutput << result.standardError;
    // A zero exit alone would also come from a filter that matched nothing; the passed line proves
    // the child test really ran.
    EXPECT_NE(result.standardOutput.find("[  PASSED  ] 1 test"), std::string::npos) << result.standardOutput;
    // The place looked for is lib/tidlow beside bin's parent, and the log line reaches the child's
    // standard error.
    EXPECT_NE(result.standardError.find("media module libtidlow_media.so cannot be loaded: not found in " +
                                        (folder / "lib/tidlow/libtidlow_media.so").string()),
              std::string::npos)
        << result.standardError;
}

} // namespace
} // namespace tidlow
