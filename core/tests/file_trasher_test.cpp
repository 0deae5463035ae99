// Trashing a batch of scanned files: counts, failure texts, where each file went, and the log line.
#include <fstream>

#include <gtest/gtest.h>

#include "FileTrasher.h"
#include "Log.h"
#include "support/TempDir.h"
#include "support/TemporaryHome.h"

using namespace tidlow;
namespace fs = std::filesystem;

namespace {

class FileTrasherTest : public ::testing::Test {
protected:
    void SetUp() override {
        setLogSink([this](const LogLine& line) {
            if (line.category == "trash") logged.push_back(line.message);
        });
    }
    void TearDown() override { setLogSink(nullptr); }

    test::TemporaryHome home;
    test::TempDir media;
    std::vector<std::string> logged;
};

} // namespace

TEST_F(FileTrasherTest, EmptyBatch) {
    EXPECT_EQ(FileTrasher::trash({}), FileTrasher::Result{});
    EXPECT_EQ(logged, std::vector<std::string>{"trashed 0 files, 0 failed"});
}

TEST_F(FileTrasherTest, VanishedFileFailsAndTheOthersAreStillTrashed) {
    // Sizes as scanned, deliberately not the sizes on disk: the freed bytes are the scanned ones.
    const MediaItem a{media.write("Family/a.jpg", "aaa"), 3000, MediaKind::image, {}};
    const MediaItem gone{media / "Family" / "gone.jpg", 5000, MediaKind::image, {}};
    const MediaItem b{media.write("Work/b.mp4", "bbbb"), 4000, MediaKind::video, {}};

    const FileTrasher::Result result = FileTrasher::trash({a, gone, b});

    EXPECT_EQ(result.trashedCount, 2);
    EXPECT_EQ(result.bytesFreed, 7000);
    EXPECT_EQ(result.failures, std::vector<std::string>{"gone.jpg: No such file or directory"});
    const std::map<std::string, fs::path> expected{{a.id(), home.trash() / "files" / "a.jpg"},
                                                   {b.id(), home.trash() / "files" / "b.mp4"}};
    EXPECT_EQ(result.inTrash, expected);
    EXPECT_FALSE(fs::exists(a.url));
    EXPECT_TRUE(fs::exists(home.trash() / "files" / "b.mp4"));
    EXPECT_EQ(logged, std::vector<std::string>{"trashed 2 files, 1 failed"});
}
