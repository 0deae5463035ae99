// Reading and writing pictures through the image layer: orientation, alpha, grey bitmaps, encoders, refusals.
#include <fstream>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "platform/AreaAverage.h"
#include "platform/ImageIO.h"
#include "support/Pictures.h"
#include "support/TempDir.h"

using namespace tidlow;
using vips::VImage;

namespace {

// A width x height picture: left half dark, right half bright, saved with an orientation tag.
std::filesystem::path saveTestJpeg(const std::filesystem::path& file, int width, int height, int orientation) {
    ImageIO::properties(file);  // makes sure vips is initialised
    VImage left = VImage::black(width / 2, height) + 20;
    VImage right = VImage::black(width - width / 2, height) + 230;
    VImage image = left.join(right, VIPS_DIRECTION_HORIZONTAL).cast(VIPS_FORMAT_UCHAR);
    image = VImage::bandjoin(std::vector<VImage>{image, image, image})
                .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    image.set("orientation", orientation);
    image.jpegsave(file.c_str(), VImage::option()->set("Q", 90));
    return file;
}

} // namespace

TEST(ImageIOTest, ThumbnailIsUprightAndNeverEnlarged) {
    test::TempDir dir;
    struct Case {
        int orientation;
        int thumbWidth, thumbHeight;
    };
    // Stored 400x300; orientations 5..8 turn it by a quarter.
    const Case cases[] = {{1, 200, 150}, {3, 200, 150}, {6, 150, 200}, {8, 150, 200}};
    for (const Case& c : cases) {
        const auto file = saveTestJpeg(dir / ("o" + std::to_string(c.orientation) + ".jpg"), 400, 300, c.orientation);
        const auto props = ImageIO::properties(file);
        ASSERT_TRUE(props);
        EXPECT_EQ(props->pixelWidth, 400);
        EXPECT_EQ(props->pixelHeight, 300);
        EXPECT_EQ(props->orientation, c.orientation);
        EXPECT_EQ(props->format, "jpeg");
        const auto thumb = ImageIO::thumbnail(file, 200);
        ASSERT_TRUE(thumb);
        EXPECT_EQ(thumb->width(), c.thumbWidth) << c.orientation;
        EXPECT_EQ(thumb->height(), c.thumbHeight) << c.orientation;
        const auto big = ImageIO::thumbnail(file, 5000);
        ASSERT_TRUE(big);
        EXPECT_EQ(std::max(big->width(), big->height()), 400);
    }
}

TEST(ImageIOTest, GreyBitmapComposesAlphaOntoBlack) {
    // Fully transparent white reads as black; opaque white as white.
    const std::vector<uint8_t> transparentWhite(4 * 4 * 4, 0);
    std::vector<uint8_t> pixels = transparentWhite;
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = pixels[i + 1] = pixels[i + 2] = 255;
    const Picture clear = Picture::fromPixels(4, 4, 4, pixels);
    EXPECT_TRUE(clear.hasAlpha());
    const auto grey = clear.greyBitmap(3, 3);
    ASSERT_TRUE(grey);
    ASSERT_EQ(grey->size(), 9u);
    for (uint8_t v : *grey) EXPECT_EQ(v, 0);

    const Picture white = Picture::fromPixels(2, 2, 3, std::vector<uint8_t>(12, 255));
    EXPECT_FALSE(white.hasAlpha());
    const auto enlarged = white.greyBitmap(3, 3);
    ASSERT_TRUE(enlarged);
    for (uint8_t v : *enlarged) EXPECT_EQ(v, 255);
}

TEST(ImageIOTest, AreaAveragingTakesTheMeanOfTheAreaEachPixelCovers) {
    struct Case {
        const char* name;
        std::vector<uint8_t> in;
        int width, height, outWidth, outHeight;
        std::vector<uint8_t> expected;
        int bands = 1;
    };
    const Case cases[] = {
        // Halving: each pixel the mean of exactly 2x2 (no neighbour beyond them counts).
        {"halved", {0, 100, 200, 200, 20, 60, 0, 0}, 4, 2, 2, 1, {45, 100}},
        {"same size", {1, 2, 3, 4}, 2, 2, 2, 2, {1, 2, 3, 4}},
        // Three pixels into two: the middle one is cut in half between them.
        {"three into two", {0, 90, 180}, 3, 1, 2, 1, {30, 150}},
        {"a column into one", {10, 20, 30, 41}, 1, 4, 1, 1, {25}},
        // Enlarged, a pixel on the edge between two takes half of each.
        {"two into three", {0, 200}, 2, 1, 3, 1, {0, 100, 200}},
        {"colour channels apart", {0, 10, 200, 100, 50, 0}, 2, 1, 1, 1, {50, 30, 100}, 3},
        {"no output", {1, 2}, 2, 1, 0, 1, {}},
        {"too few input pixels", {1, 2, 3}, 2, 2, 1, 1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(areaAverage(c.in, c.width, c.height, c.outWidth, c.outHeight, c.bands), c.expected) << c.name;

    // The grey bitmap at half size is the 2x2 mean of the one at full size, within rounding.
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const auto v = static_cast<uint8_t>((x * 37 + y * 91 + x * y) % 256);
            rgb.insert(rgb.end(), {v, v, v});
        }
    const Picture picture = Picture::fromPixels(64, 64, 3, rgb);
    const auto full = picture.greyBitmap(64, 64);
    const auto half = picture.greyBitmap(32, 32);
    ASSERT_TRUE(full && half);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const auto at = [&](int i, int j) { return (*full)[static_cast<size_t>(j * 64 + i)]; };
            const double mean = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 4.0;
            EXPECT_NEAR((*half)[static_cast<size_t>(y * 32 + x)], mean, 0.51) << x << "," << y;
        }
}

TEST(ImageIOTest, WritesEachFormatWithoutMetadata) {
    test::TempDir dir;
    const auto source = saveTestJpeg(dir / "tagged.jpg", 64, 48, 6);
    const auto picture = ImageIO::thumbnail(source, 64);
    ASSERT_TRUE(picture);
    const std::pair<ImageIO::Format, const char*> formats[] = {
        {ImageIO::Format::jpeg, "jpeg"}, {ImageIO::Format::png, "png"}, {ImageIO::Format::heic, "heif"}};
    for (const auto& [format, loader] : formats) {
        const auto out = dir / (std::string("out.") + loader);
        ImageIO::write(*picture, out, format, 0.7);
        const auto props = ImageIO::properties(out);
        ASSERT_TRUE(props) << loader;
        EXPECT_EQ(props->format, loader);
        EXPECT_EQ(props->pixelWidth, 48);
        EXPECT_EQ(props->pixelHeight, 64);
        EXPECT_FALSE(props->orientation.has_value() && *props->orientation != 1) << loader;
    }
    EXPECT_THROW(ImageIO::write(*picture, dir / "no-such-folder" / "x.jpg", ImageIO::Format::jpeg, 0.7),
                 ImageIO::WriteError);
}

TEST(ImageIOTest, UnreadableFilesGiveNothing) {
    test::TempDir dir;
    const auto empty = dir.write("empty.jpg", "");
    const auto text = dir.write("text.png", "not an image at all");
    const auto bracket = saveTestJpeg(dir / "photo[0].jpg", 20, 10, 1);
    for (const auto& file : {empty, text, dir / "missing.jpg"}) {
        EXPECT_FALSE(ImageIO::properties(file)) << file;
        EXPECT_FALSE(ImageIO::thumbnail(file, 100)) << file;
    }
    // Brackets in a name are part of the name, never load options.
    EXPECT_TRUE(ImageIO::thumbnail(bracket, 100));
}

// Programs that draw with libvips themselves (the tools, these tests) have it set up as the program's pictures
// need it before their first drawing: libvips 8.14 with its operation cache on crashes now and then when threads
// draw in place at once, and a set-up made later would change settings under running operations.
TEST(ImageIOTest, DrawingOfOurOwnComesAfterTheProgramsSetUp) {
    const VImage drawn = test::uniformPicture(8, 8, 128);
    EXPECT_EQ(drawn.width(), 8);
    EXPECT_EQ(vips_cache_get_max(), 0);
    EXPECT_EQ(vips_concurrency_get(), 1);
}
