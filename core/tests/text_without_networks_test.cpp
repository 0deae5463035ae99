// Without the text networks (not installed, or a folder that lacks them) pictures are still measured: plain
// text is read by Tesseract alone, and the missing networks are logged once.
#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>

#include "ClutterAnalyzer.h"
#include "Log.h"
#include "support/Pictures.h"
#include "support/TempDir.h"

using namespace tidlow;
using namespace tidlow::test;

TEST(TextWithoutNetworksTest, ReadsPlainTextAndLogsTheMissingNetworks) {
    TempDir empty;
    // The folder is looked for once, on the first picture: this program measures no picture before this.
    setenv("TIDLOW_TEXT_MODELS", empty.path().c_str(), 1);
    std::mutex lock;
    std::vector<std::string> errors;
    const LogSink previous = setLogSink([&](const LogLine& line) {
        std::lock_guard guard(lock);
        if (line.level == LogLevel::error && line.category == "clutter") errors.push_back(line.message);
    });

    for (int round = 0; round < 2; ++round) {
        const ImageTraits traits =
            ClutterAnalyzer::measure(toPicture(textPicture(800, 800, "Good Morning", 80, 100, 350)));
        EXPECT_EQ(traits.text, "good morning");
        EXPECT_GT(traits.textCoverage, 0.0);
    }
    setLogSink(previous);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(empty.path().string()), std::string::npos) << errors[0];
}
