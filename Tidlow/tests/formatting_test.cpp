// Byte counts and counts of files as the interface and the messages write them.
#include <QLocale>
#include <gtest/gtest.h>

#include "model/Formatting.h"

using namespace tidlow;

namespace {

class FormattingTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

} // namespace

TEST_F(FormattingTest, BytesInFileStyleWithDecimalUnits) {
    struct Case {
        int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},             // 1 KB is 1000 bytes, not 1024
        {1499, "1 KB"},             // kilobytes show no fraction
        {1500, "2 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},          // rounding up to 1000 KB moves to the next unit
        {1'234'567, "1.2 MB"},      // megabytes show one digit
        {2'000'000, "2 MB"},        // without a trailing zero
        {19'999'999, "20 MB"},
        {1'250'000'000, "1.25 GB"}, // larger units show two digits
        {1'000'000'000'000, "1 TB"},
        {-1'500'000, "-1.5 MB"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatBytes(c.bytes), c.text) << c.bytes;
}

TEST_F(FormattingTest, BytesUseTheLocalesSeparators) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(formatBytes(1'234'567), "1,2 MB");
    EXPECT_EQ(formatBytes(3'450'000'000), "3,45 GB");
}

TEST_F(FormattingTest, FileCounts) {
    EXPECT_EQ(formatFileCount(1), "1 file");
    EXPECT_EQ(formatFileCount(0), "0 files");
    EXPECT_EQ(formatFileCount(2), "2 files");
    EXPECT_EQ(formatFileCount(1234), "1,234 files");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(formatFileCount(1234), "1.234 files");
}
