// Feature prints of real pictures made here: what a phone does to a photo it passes on keeps the print within
// the look-alike threshold, and different pictures stay apart.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "SimilarityFinder.h"
#include "platform/FeaturePrint.h"
#include "platform/ImageIO.h"
#include "support/TempDir.h"

using namespace tidlow;
namespace fs = std::filesystem;

namespace {

/// An RGB picture with the look of a photograph: a lit gradient, soft blobs of colour, hard-edged shapes and a
/// little grain, all placed by `seed`.
std::vector<uint8_t> scenePixels(uint32_t seed, int width, int height) {
    // The one generator feeds every draw in a fixed order: blobs, then boxes, then the two
    // gradient ends, then one grain sample per channel of each pixel. The same seed, width and
    // height therefore always give the same bytes, and adding or moving a draw changes every
    // picture made after it.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0, 1);
    // The grain has a standard deviation of 0.02 in the 0..1 colour scale, about 5 of 255 levels.
    std::normal_distribution<float> grain(0, 0.02f);
    struct Blob {
        float x, y, radius, colour[3];
    };
    // Each of the 14 blobs has its centre anywhere in the unit square and a radius from 0.05 to
    // 0.25 of the picture's width or height.
    std::vector<Blob> blobs(14);
    for (Blob& blob : blobs)
        blob = {unit(random), unit(random), 0.05f + 0.2f * unit(random), {unit(random), unit(random), unit(random)}};
    struct Box {
        float x0, y0, x1, y1, colour[3];
    };
    std::vector<Box> boxes(5);
    for (Box& box : boxes) {
        const float x = unit(random), y = unit(random);
        // The far corner is 0.1 to 0.35 beyond the near one and may pass 1. The per-pixel test
        // then simply clips the box at the picture's edge.
        box = {x, y, x + 0.1f + 0.25f * unit(random), y + 0.1f + 0.25f * unit(random),
               {unit(random), unit(random), unit(random)}};
    }
    const float top[3] = {unit(random), unit(random), unit(random)};
    const float bottom[3] = {unit(random), unit(random), unit(random)};
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The pixel centre is mapped into 0..1. For a width of 1200, x = 0 gives u ≈ 0.0004
            // and x = 1199 gives u ≈ 0.9996.
            const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
            float c[3];
            // This is a vertical gradient from the top colour at v = 0 to the bottom colour at v =
            // 1.
            for (int k = 0; k < 3; ++k) c[k] = top[k] * (1 - v) + bottom[k] * v;
            for (const Blob& blob : blobs) {
                const float w = std::exp(-((u - blob.x) * (u - blob.x) + (v - blob.y) * (v - blob.y)) /
                                         (blob.radius * blob.radius));
                // Each blob blends toward its colour with weight exp(-d²/r²). The weight is 1 at
                // the centre and about 0.37 at distance r. Later blobs blend over earlier ones.
                for (int k = 0; k < 3; ++k) c[k] += w * (blob.colour[k] - c[k]);
            }
            // Boxes come last and overwrite everything beneath them, so they keep hard edges.
            // Where boxes overlap, the last one wins.
            for (const Box& box : boxes)
                if (u >= box.x0 && u < box.x1 && v >= box.y0 && v < box.y1)
                    for (int k = 0; k < 3; ++k) c[k] = box.colour[k];
            // Adding 0.5 before truncation rounds to the nearest level. For example, c = 0.5 gives
            // 128.
            for (int k = 0; k < 3; ++k)
                pixels[(static_cast<size_t>(y) * width + x) * 3 + k] =
                    static_cast<uint8_t>(std::clamp((c[k] + grain(random)) * 255.f + 0.5f, 0.f, 255.f));
        }
    return pixels;
}

/// What was done to the original.
struct Change {
    int left = 0, top = 0, right = 0, bottom = 0;  // pixels cropped away
    float gain = 1, contrast = 1;                   // v -> ((v * gain) - 128) * contrast + 128
};

// This crops first and then applies gain and contrast to each channel. The result is row-major RGB
// of newWidth × newHeight, and it is built by indexing rgb with the original width.
std::vector<uint8_t> changed(const std::vector<uint8_t>& rgb, int width, int height, const Change& change,
                             int& newWidth, int& newHeight) {
    // For example, cropping {60, 45, 0, 0} from 1200 × 900 leaves 1140 × 855.
    newWidth = width - change.left - change.right;
    newHeight = height - change.top - change.bottom;
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(newWidth) * newHeight * 3);
    for (int y = change.top; y < change.top + newHeight; ++y)
        for (int x = change.left; x < change.left + newWidth; ++x)
            for (int k = 0; k < 3; ++k) {
                const float v = rgb[(static_cast<size_t>(y) * width + x) * 3 + k] * change.gain;
                // The 0.5 added to 128 rounds the result. For example, v = 200 with gain 1.1 gives
                // 220. With contrast 0.9 that becomes (220 − 128) × 0.9 + 128.5 = 211.3, which is
                // stored as 211.
                out.push_back(static_cast<uint8_t>(std::clamp((v - 128) * change.contrast + 128.5f, 0.f, 255.f)));
            }
    return out;
}

// These dimensions give a 4:3 picture.
constexpr int width = 1200, height = 900;

/// Saves a picture as a JPEG, or as a PNG when `quality` is 0, with its longer side at most `side`.
fs::path save(const test::TempDir& dir, const std::string& name, const Picture& picture, int side, double quality) {
    // The picture is written at full size as PNG first, because the thumbnail is taken from a file
    // on disk.
    const fs::path full = dir / ("full-" + name + ".png");
    ImageIO::write(picture, full, ImageIO::Format::png, 1);
    const auto resized = ImageIO::thumbnail(full, side);
    const fs::path file = dir / name;
    ImageIO::write(*resized, file, quality > 0 ? ImageIO::Format::jpeg : ImageIO::Format::png, quality);
    return file;
}

// A missing print fails the test without stopping it. An empty PhotoPrint is returned so the
// caller's distance check still runs.
PhotoPrint printOf(const fs::path& file) {
    const auto print = SimilarityFinder::photoPrint(file);
    EXPECT_TRUE(print) << file;
    return print.value_or(PhotoPrint{});
}

} // namespace

TEST(FeaturePrintTest, ForwardedCopiesLookAlike) {
    test::TempDir dir;
    const std::vector<uint8_t> pixels = scenePixels(7, width, height);
    const Picture picture = Picture::fromPixels(width, height, 3, pixels);
    // The original also goes through JPEG, at quality 0.95, so it and its copies are compared on
    // the same footing.
    const PhotoPrint original = printOf(save(dir, "original.jpg", picture, width, 0.95));
    EXPECT_EQ(original.vector.size(), static_cast<size_t>(FeaturePrint::length()));
    // 512 / 384 reduces to 4/3, the same ratio as 1200 by 900.
    EXPECT_DOUBLE_EQ(original.aspect, 512.0 / 384.0);

    struct Case {
        const char* name;
        Change change;
        int side;
        double quality;  // 0: PNG
    };
    // The crops are 5 % of each side. 60 is 5 % of 1200 and 45 is 5 % of 900. 30 + 30 and 22 + 23
    // split those same totals over both sides.
    const Case cases[] = {
        {"a quarter of the size, JPEG quality 40", {}, width / 4, 0.4},
        {"a third of the size, JPEG quality 60", {}, width / 3, 0.6},
        {"converted to PNG", {}, width, 0},
        {"cropped 5 % on the left and the top", {60, 45, 0, 0}, width, 0.8},
        {"cropped 2.5 % on every side", {30, 22, 30, 23}, width / 2, 0.7},
        {"10 % brighter", {0, 0, 0, 0, 1.1f}, width, 0.8},
        {"10 % darker", {0, 0, 0, 0, 0.9f}, width, 0.8},
        {"10 % more contrast", {0, 0, 0, 0, 1, 1.1f}, width, 0.8},
        {"10 % less contrast", {0, 0, 0, 0, 1, 0.9f}, width, 0.8},
        {"all at once", {0, 0, 60, 45, 1.1f, 0.9f}, width / 4, 0.4},
    };
    // Each case starts again from the unedited pixels. Its print is compared with the original's,
    // and the case name is reported on failure.
    for (const Case& c : cases) {
        int w = 0, h = 0;
        const std::vector<uint8_t> edited = changed(pixels, width, height, c.change, w, h);
        const fs::path file = save(dir, std::string("copy-") + c.name, Picture::fromPixels(w, h, 3, edited), c.side,
                                   c.quality);
        EXPECT_LE(SimilarityFinder::distance(original, printOf(file)), SimilarityFinder::defaultThreshold) << c.name;
    }
}

TEST(FeaturePrintTest, TurnedCopyWithOrientationTagLooksAlike) {
    test::TempDir dir;
    const std::vector<uint8_t> pixels = scenePixels(8, width, height);
    const Picture picture = Picture::fromPixels(width, height, 3, pixels);
    const PhotoPrint original = printOf(save(dir, "original.jpg", picture, width, 0.9));

    // The same picture stored a quarter turn anticlockwise, with the tag (6) that turns it back for display.
    ImageIO::properties(dir / "original.jpg");  // makes sure vips is initialised
    const fs::path turned = dir / "turned.jpg";
    // A 270° rotation stores the 1200 × 900 picture as 900 × 1200.
    vips::VImage image = vips::VImage::new_from_file((dir / "original.jpg").c_str()).rot(VIPS_ANGLE_D270);
    image.set("orientation", 6);
    image.jpegsave(turned.c_str(), vips::VImage::option()->set("Q", 80));

    const PhotoPrint copy = printOf(turned);
    // The test expects the stored orientation tag to be honoured before the print is taken, so the
    // turned file reports the upright picture's aspect.
    EXPECT_DOUBLE_EQ(copy.aspect, original.aspect);
    EXPECT_LE(SimilarityFinder::distance(original, copy), SimilarityFinder::defaultThreshold);
}

TEST(FeaturePrintTest, DifferentPicturesStayApart) {
    test::TempDir dir;
    std::vector<PhotoPrint> prints;
    // Seeds 20 to 27 give eight scenes, and every one of their 28 pairs must lie beyond the
    // threshold.
    for (uint32_t seed = 20; seed < 28; ++seed) {
        // The scenes are 600 × 450 and are saved with a longest side of 600, so they are not
        // shrunk.
        const Picture picture = Picture::fromPixels(width / 2, height / 2, 3, scenePixels(seed, width / 2, height / 2));
        prints.push_back(printOf(save(dir, "scene" + std::to_string(seed) + ".jpg", picture, width / 2, 0.8)));
    }
    for (size_t a = 0; a < prints.size(); ++a)
        for (size_t b = a + 1; b < prints.size(); ++b)
            EXPECT_GT(SimilarityFinder::distance(prints[a], prints[b]), SimilarityFinder::defaultThreshold)
                << a << " " << b;
}

TEST(FeaturePrintTest, FlatAndTinyPictures) {
    // A flat picture has no edges or layout to speak of: its print is short, so flat pictures of one colour
    // look alike and of clearly different colours do not.
    const auto flat = [](uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> pixels;
        // Each of the 64 × 48 pixels appends its three channel bytes.
        for (int i = 0; i < 64 * 48; ++i) pixels.insert(pixels.end(), {r, g, b});
        return *SimilarityFinder::photoPrint(Picture::fromPixels(64, 48, 3, pixels));
    };
    // The channels differ by at most 5 levels, which should count as the same colour. Red against
    // blue must not.
    EXPECT_LE(SimilarityFinder::distance(flat(200, 30, 30), flat(205, 32, 30)), SimilarityFinder::defaultThreshold);
    EXPECT_GT(SimilarityFinder::distance(flat(200, 30, 30), flat(30, 30, 200)), SimilarityFinder::defaultThreshold);
    // Even for an all-black picture, every component of the print must be finite.
    for (float v : flat(0, 0, 0).vector) EXPECT_TRUE(std::isfinite(v));

    // A picture of one pixel still has a print, and its aspect is width / 1.
    const auto dot = SimilarityFinder::photoPrint(Picture::fromPixels(1, 1, 3, {10, 200, 30}));
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->vector.size(), static_cast<size_t>(FeaturePrint::length()));
    EXPECT_DOUBLE_EQ(dot->aspect, 1.0);
    // A 3 × 1 grey strip checks that the aspect is width over height when the width is larger.
    const auto line = SimilarityFinder::photoPrint(Picture::fromPixels(3, 1, 3, std::vector<uint8_t>(9, 90)));
    ASSERT_TRUE(line);
    EXPECT_DOUBLE_EQ(line->aspect, 3.0);
}
