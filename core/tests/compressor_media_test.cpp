// What the compressor writes: photos in their own format, upright, within the size limit and without
// metadata; videos as H.264 + AAC fitted into 1280x720 in their own container with the index at the front;
// and the errors of sources it cannot use.
#include <algorithm>
#include <cctype>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "Compressor.h"
#include "platform/ImageIO.h"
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

} // namespace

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
    test::TempDir dir;
    const fs::path broken = dir.write("broken.jpg", "not a JPEG at all");
    struct Case {
        const char* name;
        fs::path source;
        CompressionError expected;
    };
    const Case cases[] = {
        {"no picture in it", broken, CompressionError::unreadable(broken)},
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
