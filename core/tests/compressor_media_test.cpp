// What the compressor writes: photos in their own format, upright, within the size limit and without
// metadata; videos as H.264 + AAC fitted into 1280x720 in their own container with the index at the front;
// and the errors of sources it cannot use.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "Compressor.h"
#include "platform/ImageIO.h"
#include "platform/Subprocess.h"
#include "support/Pictures.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"

using namespace tidlow;
namespace fs = std::filesystem;

namespace {

const Compressor compressor(CompressionSettings::standard());

bool hasExif(const fs::path& file) {
    vips::VImage image = vips::VImage::new_from_source(vips::VSource::new_from_file(file.c_str()), "");
    return image.get_typeof("exif-data") != 0;
}

/// A picture of one colour, 8-bit RGB.
vips::VImage filled(int width, int height, std::vector<double> rgb) {
    vips::VImage black = vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3));
    return (black + rgb).cast(VIPS_FORMAT_UCHAR).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

/// libvips' own Display P3 profile, the colour space of phone cameras.
vips::VImage withDisplayP3Profile(vips::VImage image) {
    VipsBlob* profile = nullptr;
    if (vips_profile_load("p3", &profile, nullptr) != 0) throw vips::VError();
    image = image.copy();
    // A copy of the profile's bytes: the blob is freed below (it outlived the call only while libvips' operation
    // cache held on to it).
    vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, VIPS_AREA(profile)->data,
                             VIPS_AREA(profile)->length);
    vips_area_unref(VIPS_AREA(profile));
    return image;
}

/// The colour at the picture's centre.
std::vector<double> centreColour(const fs::path& file) {
    vips::VImage image = vips::VImage::new_from_file(file.c_str());
    return image.getpoint(image.width() / 2, image.height() / 2);
}

/// The end of the first packet of the movie that ends at or after `offset`, where a file cut there breaks
/// no packet.
size_t packetEndNear(const fs::path& movie, size_t offset) {
    const auto result = Subprocess::run({"ffprobe", "-v", "error", "-show_entries", "packet=pos,size", "-of",
                                         "csv=p=0", "file:" + movie.string()});
    std::istringstream lines(result.standardOutput);
    std::string line;
    size_t best = 0;
    while (std::getline(lines, line)) {
        size_t pos = 0, size = 0;
        if (std::sscanf(line.c_str(), "%zu,%zu", &pos, &size) != 2) continue;
        if (pos + size >= offset && (best == 0 || pos + size < best)) best = pos + size;
    }
    return best;
}

/// Frames stacked top to bottom, saved as one animation.
vips::VImage animation(int width, int height, int frames) {
    vips::VImage stack = filled(width, height, {200, 0, 0});
    for (int i = 1; i < frames; ++i) stack = stack.join(filled(width, height, {0, 0, 200.0 * i / frames}), VIPS_DIRECTION_VERTICAL);
    stack = stack.copy();
    stack.set("page-height", height);
    return stack;
}

} // namespace

// A phone photo in Display P3 keeps its look: its colours are converted to sRGB, not reread as sRGB (which
// turned a P3 red dull).
TEST(CompressorMediaTest, PhotosWithAColourProfileLookTheSame) {
    test::startVips();
    test::TempDir dir;
    const vips::VImage p3Red = withDisplayP3Profile(filled(640, 480, {220, 40, 40}));
    // The same red as sRGB describes it, as a colour-managed viewer shows the original.
    const std::vector<double> shown = p3Red.icc_transform("srgb", vips::VImage::option()->set("embedded", true))
                                          .getpoint(0, 0);
    ASSERT_GT(shown[0] - 220, 10) << "the profile should matter for this colour";
    p3Red.jpegsave((dir / "p3.jpg").c_str(), vips::VImage::option()->set("Q", 98));
    p3Red.pngsave((dir / "p3.png").c_str());
    for (const char* name : {"p3.jpg", "p3.png"}) {
        SCOPED_TRACE(name);
        const fs::path output = dir / (std::string("out-") + name);
        compressor.compressImage(dir / name, output);
        const std::vector<double> copy = centreColour(output);
        ASSERT_EQ(copy.size(), 3u);
        for (size_t band = 0; band < 3; ++band) EXPECT_NEAR(copy[band], shown[band], 6) << "band " << band;
    }
}

TEST(CompressorMediaTest, PhotosKeepTheirFormatUprightWithinTheLimitWithoutMetadata) {
    test::TempDir dir;
    struct Case {
        const char* name;
        test::PhotoSpec spec;
        int width, height;   // expected, upright
        const char* format;  // the decoder that reads the result
    };
    const Case cases[] = {
        {"large.jpg", {4032, 3024}, 2048, 1536, "jpeg"},
        // Never enlarged.
        {"medium.jpg", {1000, 800}, 1000, 800, "jpeg"},
        // Stored landscape, tagged to be turned a quarter clockwise: comes out portrait, with no tag.
        {"portrait.JPEG", {400, 300, 6}, 300, 400, "jpeg"},
        {"alpha.png", {600, 400, 1, true}, 600, 400, "png"},
        // Small, because HEVC encoding is slow; the limit is the same code for every format.
        {"small.HEIC", {640, 480}, 640, 480, "heif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = dir / c.name;
        test::drawPhoto(source, c.spec);
        const fs::path output = dir / (std::string("out-") + c.name);
        compressor.compressImage(source, output);

        const auto props = ImageIO::properties(output);
        ASSERT_TRUE(props);
        EXPECT_EQ(props->format, c.format);
        EXPECT_EQ(props->pixelWidth, c.width);
        EXPECT_EQ(props->pixelHeight, c.height);
        EXPECT_FALSE(props->orientation);
        EXPECT_FALSE(hasExif(output));
        EXPECT_EQ(props->hasAlpha, c.spec.alpha);
    }

    // Upright: the stored left half (dark) is now the top half.
    const auto upright = ImageIO::thumbnail(dir / "out-portrait.JPEG", 400);
    ASSERT_TRUE(upright);
    const auto grey = upright->greyBitmap(1, 4);
    ASSERT_TRUE(grey);
    EXPECT_LT((*grey)[0], 80);
    EXPECT_GT((*grey)[3], 170);
}

TEST(CompressorMediaTest, PhotoFailures) {
    test::startVips();
    test::TempDir dir;
    const fs::path broken = dir.write("broken.jpg", "not a JPEG at all");
    // A photo whose last quarter never arrived: decoded leniently, its lower part would be grey.
    const fs::path whole = dir / "whole.jpg";
    test::drawPhoto(whole, {1600, 1200});
    const std::string bytes = test::readBytes(whole);
    const fs::path truncated = dir.write("truncated.jpg", bytes.substr(0, bytes.size() * 3 / 4));
    // Animations, whatever their names say: a still copy would keep one frame of them.
    const fs::path gif = dir / "sticker.jpg";
    animation(64, 64, 3).gifsave((dir / "sticker.gif").c_str());
    fs::rename(dir / "sticker.gif", gif);
    const fs::path webp = dir / "moving.jpeg";
    animation(64, 64, 3).webpsave((dir / "moving.webp").c_str());
    fs::rename(dir / "moving.webp", webp);
    const fs::path apng = dir / "animated.png";
    ASSERT_TRUE(Subprocess::run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=0.3",
                                 "-plays", "0", "-f", "apng", "file:" + apng.string()})
                    .succeeded());
    struct Case {
        const char* name;
        fs::path source;
        CompressionError expected;
    };
    const Case cases[] = {
        {"no picture in it", broken, CompressionError::unreadable(broken)},
        {"truncated", truncated, CompressionError::unreadable(truncated)},
        {"animated GIF named .jpg", gif, CompressionError::animated(gif)},
        {"animated WebP named .jpeg", webp, CompressionError::animated(webp)},
        {"animated PNG", apng, CompressionError::animated(apng)},
        {"missing file", dir / "missing.png", CompressionError::unreadable(dir / "missing.png")},
        // Only JPEG, HEIC and PNG are re-encoded; the extension is lower-cased.
        {"GIF", dir / "anim.GIF", CompressionError::unsupportedFormat("gif")},
        {"HEIF is not HEIC", dir / "photo.HEIF", CompressionError::unsupportedFormat("heif")},
        {"no extension", dir / "photo", CompressionError::unsupportedFormat("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path output = dir / "out.jpg";
        try {
            compressor.compressImage(c.source, output);
            ADD_FAILURE() << "no error";
        } catch (const CompressionError& error) {
            EXPECT_EQ(error, c.expected) << error.what();
        }
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST(CompressorMediaTest, VideosBecomeH264AndAacFittedIntoTheFrameInTheirOwnContainer) {
    test::TempDir dir;
    struct Case {
        const char* name;
        test::MovieSpec spec;
        int width, height;  // expected
        const char* brand;  // the container kept
    };
    const Case cases[] = {
        {"full-hd.mp4", {1920, 1080, 2}, 1280, 720, "isom"},
        // A portrait movie fits the frame turned upright.
        {"portrait.MOV", {1080, 1920, 1, true, true, "mov"}, 720, 1280, "qt  "},
        // Never enlarged.
        {"small.m4v", {640, 360, 1, true, true, "ipod"}, 640, 360, "M4V "},
        // Odd sides become even, as H.264 in 4:2:0 needs.
        {"odd.mp4", {641, 361}, 640, 360, "isom"},
        {"silent.mp4", {1280, 720, 1, true, false}, 1280, 720, "isom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = dir / c.name;
        test::makeMovie(source, c.spec);
        const fs::path output = dir / (std::string("out-") + c.name);
        compressor.compressVideo(source, output);

        const auto streams = test::probeStreams(output);
        ASSERT_EQ(streams.size(), c.spec.audio ? 2u : 1u);
        EXPECT_EQ(streams[0].type, "video");
        EXPECT_EQ(streams[0].codec, "h264");
        EXPECT_EQ(streams[0].width, c.width);
        EXPECT_EQ(streams[0].height, c.height);
        if (c.spec.audio) {
            EXPECT_EQ(streams[1].type, "audio");
            EXPECT_EQ(streams[1].codec, "aac");
        }
        EXPECT_EQ(test::majorBrand(output), c.brand);
        // The index (moov) comes before the media data (mdat), so that playing can start at once.
        const auto boxes = test::topLevelBoxes(output);
        const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
        const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
        ASSERT_NE(moov, boxes.end());
        ASSERT_NE(mdat, boxes.end());
        EXPECT_LT(moov, mdat);
        EXPECT_LT(fs::file_size(output), fs::file_size(source));
    }
}

TEST(CompressorMediaTest, VideoFailures) {
    test::TempDir dir;
    const fs::path voice = dir / "voice.m4v";
    test::makeMovie(voice, {.video = false, .format = "ipod"});
    const fs::path garbage = dir.write("garbage.mp4", std::string(5000, 'x'));
    // With the index at the front the damage is found only half-way through the media data.
    const fs::path whole = dir / "whole.mp4";
    test::makeMovie(whole, {.width = 1280, .height = 720, .indexAtFront = true});
    const std::string bytes = test::readBytes(whole);
    const fs::path truncated = dir.write("truncated.mp4", bytes.substr(0, bytes.size() * 2 / 3));
    // Cut right after a whole packet half-way through: what is left decodes cleanly, only shorter.
    const fs::path cut = dir.write("cut.mp4", bytes.substr(0, packetEndNear(whole, bytes.size() / 2)));
    const fs::path movie = dir / "movie.mov";
    test::makeMovie(movie, {.format = "mov"});

    CompressionSettings unknownPreset = CompressionSettings::standard();
    unknownPreset.videoPreset = "NoSuchPreset";

    struct Case {
        const char* name;
        fs::path source;
        CompressionSettings settings;
        CompressionError::Kind kind;
        std::string text;   // the extension or message, when it is known exactly
        fs::path file;      // the file of `unreadable`
    };
    using K = CompressionError::Kind;
    const auto& standard = CompressionSettings::standard();
    const Case cases[] = {
        {"audio only", voice, standard, K::unreadable, "", voice},
        {"not a movie", garbage, standard, K::unreadable, "", garbage},
        {"missing file", dir / "missing.mp4", standard, K::unreadable, "", dir / "missing.mp4"},
        {"other container", dir / "clip.mkv", standard, K::unsupportedFormat, "mkv", {}},
        // Video extensions are reported as written.
        {"3GP in capitals", dir / "CLIP.3GP", standard, K::unsupportedFormat, "3GP", {}},
        {"unknown preset", movie, unknownPreset, K::exportFailed, "no export session for NoSuchPreset", {}},
        {"truncated", truncated, standard, K::exportFailed, "", {}},
        {"cut at a packet boundary", cut, standard, K::exportFailed, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path output = dir / "out.mp4";
        try {
            Compressor(c.settings).compressVideo(c.source, output);
            ADD_FAILURE() << "no error";
        } catch (const CompressionError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
            EXPECT_EQ(error.file(), c.file);
            if (!c.text.empty()) {
                EXPECT_EQ(error.text(), c.text);
            }
            if (c.kind == K::exportFailed) {
                // FFmpeg's own words, trimmed.
                ASSERT_FALSE(error.text().empty());
                EXPECT_FALSE(std::isspace(static_cast<unsigned char>(error.text().front())));
                EXPECT_FALSE(std::isspace(static_cast<unsigned char>(error.text().back())));
            }
        }
        // Whatever FFmpeg wrote before it stopped is gone.
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST(CompressorMediaTest, OtherKindsAreUnsupportedWithTheExtensionAsWritten) {
    test::TempDir dir;
    const fs::path voice = dir.write("Voice.OPUS", "opus");
    try {
        compressor.compress(MediaKind::audio, voice, dir / "out.OPUS");
        ADD_FAILURE() << "no error";
    } catch (const CompressionError& error) {
        EXPECT_EQ(error, CompressionError::unsupportedFormat("OPUS"));
    }
    // The kind decides, not the extension.
    const fs::path photo = dir / "photo.jpg";
    test::drawPhoto(photo, {100, 100});
    EXPECT_THROW(compressor.compress(MediaKind::document, photo, dir / "out.jpg"), CompressionError);
    compressor.compress(MediaKind::image, photo, dir / "out.jpg");
    EXPECT_TRUE(fs::exists(dir / "out.jpg"));
}

TEST(CompressorMediaTest, AnimationsInPlaceAreSkippedWithTheirReason) {
    test::startVips();
    test::TempDir dir;
    animation(64, 64, 3).gifsave((dir / "sticker.gif").c_str());
    const fs::path file = dir / "sticker.jpg";
    fs::rename(dir / "sticker.gif", file);
    const std::string before = test::readBytes(file);
    const auto size = static_cast<int64_t>(before.size());
    const CompressionOutcome outcome =
        compressor.compressInPlace({file, size, MediaKind::image, Date::fromUnix(0)});
    EXPECT_EQ(outcome, CompressionOutcome::skipped("Can't compress animated pictures"));
    EXPECT_EQ(test::readBytes(file), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}
