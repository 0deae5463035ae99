/*
 * Makes and inspects media files for tests: drawPhoto renders a two-tone noisy picture with
 * libvips and saves it by extension, makeMovie and probeStreams run ffmpeg and ffprobe through
 * Subprocess, and topLevelBoxes and majorBrand read the box layout of an ISO media file from its
 * bytes, loaded whole by readBytes.
 */
#include "TestMedia.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <vips/vips8>

#include "Pictures.h"
#include "platform/Subprocess.h"

namespace tidlow::test {

namespace fs = std::filesystem;
using vips::VImage;

namespace {

std::string lowercasedExtension(const fs::path& file) {
    std::string extension = file.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Any result that is not succeeded() becomes an exception carrying the program's standard error.
void runOrThrow(const std::vector<std::string>& arguments) {
    const auto result = Subprocess::run(arguments);
    if (!result.succeeded()) throw std::runtime_error(arguments[0] + " failed: " + result.standardError);
}

// Reads four bytes most significant first, for example 00 00 01 00 gives 256.
uint32_t bigEndian32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

} // namespace

void drawPhoto(const fs::path& file, const PhotoSpec& spec) {
    startVips();
    // Left half grey 40, right half grey 210; an odd width gives the extra column to the right,
    // for example 101 splits into 50 and 51.
    const int half = spec.width / 2;
    VImage left = VImage::black(half, spec.height) + 40;
    VImage right = VImage::black(spec.width - half, spec.height) + 210;
    VImage grey = left.join(right, VIPS_DIRECTION_HORIZONTAL);
    // Zero-mean noise of sigma 12 roughens both halves before the cast to 8-bit.
    VImage noise = VImage::gaussnoise(spec.width, spec.height, VImage::option()->set("sigma", 12.0)->set("mean", 0.0));
    VImage image = (grey + noise).cast(VIPS_FORMAT_UCHAR);
    image = VImage::bandjoin(std::vector<VImage>{image, image, image})
                .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    if (spec.alpha) {
        VImage opaque = VImage::black(half, spec.height) + 255;
        VImage translucent = VImage::black(spec.width - half, spec.height) + 128;
        // As a fourth band, the left half is fully opaque (255) and the right half about half
        // transparent (128).
        image = image.bandjoin(opaque.join(translucent, VIPS_DIRECTION_HORIZONTAL).cast(VIPS_FORMAT_UCHAR));
    }
    // Only orientations other than 1 are written as a tag.
    if (spec.orientation != 1) image.set("orientation", spec.orientation);

    const std::string extension = lowercasedExtension(file);
    // libvips picks its saver by the file name: go through a target so that any name works.
    vips::VTarget target = vips::VTarget::new_to_file(file.c_str());
    if (extension == ".jpg" || extension == ".jpeg")
        image.jpegsave_target(target, VImage::option()->set("Q", 95));
    else if (extension == ".png")
        image.pngsave_target(target);
    else if (extension == ".heic")
        image.heifsave_target(target, VImage::option()->set("Q", 95)->set("compression",
                                                                             VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
    else
        throw std::invalid_argument("drawPhoto: no saver for " + extension);
}

void makeMovie(const fs::path& file, const MovieSpec& spec) {
    const std::string duration = std::to_string(spec.seconds);
    // Inputs come first, then codec options, then the output, since ffmpeg applies options to the
    // file that follows them.
    std::vector<std::string> arguments = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
    if (spec.video) {
        arguments.insert(arguments.end(),
                         {"-f", "lavfi", "-i",
                          "testsrc=size=" + std::to_string(spec.width) + "x" + std::to_string(spec.height) +
                              ":rate=30:duration=" + duration});
    }
    if (spec.audio)
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + duration});
    // A quantiser of 0 makes the H.264 video lossless.
    if (spec.video) arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-qp", "0"});
    if (spec.audio) arguments.insert(arguments.end(), {"-c:a", "aac", "-b:a", "256k"});
    if (spec.indexAtFront) arguments.insert(arguments.end(), {"-movflags", "+faststart"});
    // The file: prefix keeps ffmpeg from reading a colon in the path as a protocol name.
    arguments.insert(arguments.end(), {"-f", spec.format, "-y", "file:" + fs::absolute(file).string()});
    runOrThrow(arguments);
}

std::vector<StreamInfo> probeStreams(const fs::path& file) {
    const auto result = Subprocess::run({"ffprobe", "-v", "error", "-show_entries",
                                         "stream=codec_type,codec_name,width,height", "-of", "compact=p=0:nk=1",
                                         "file:" + fs::absolute(file).string()});
    std::vector<StreamInfo> streams;
    // A failed probe gives an empty list rather than an exception.
    if (!result.succeeded()) return streams;
    std::istringstream lines(result.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        // codec_name|codec_type|width|height for video, codec_name|codec_type for audio
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '|');) fields.push_back(field);
        if (fields.size() < 2) continue;
        StreamInfo info{fields[1], fields[0]};
        if (fields.size() >= 4 && info.type == "video") {
            // std::stoi throws when a video stream reports a width or height that is not a number.
            info.width = std::stoi(fields[2]);
            info.height = std::stoi(fields[3]);
        }
        streams.push_back(info);
    }
    return streams;
}

std::vector<std::string> topLevelBoxes(const fs::path& file) {
    const std::string bytes = readBytes(file);
    std::vector<std::string> boxes;
    uint64_t offset = 0;
    // Each box opens with a 32-bit size and a four-letter type; the type is recorded even when the
    // size then proves unusable.
    while (offset + 8 <= bytes.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
        uint64_t size = bigEndian32(p);
        boxes.emplace_back(bytes.data() + offset + 4, 4);
        // Size 1 means a 64-bit size follows the type; size 0 means the box runs to the end of the
        // file, for example 900 bytes at offset 100 of a 1000-byte file.
        if (size == 1 && offset + 16 <= bytes.size())
            size = (uint64_t{bigEndian32(p + 8)} << 32) | bigEndian32(p + 12);
        else if (size == 0)
            size = bytes.size() - offset;
        // A size under 8, including a 1 with no room for its 64-bit field, would not step past the
        // header, so the walk ends there.
        if (size < 8) break;
        offset += size;
    }
    return boxes;
}

std::optional<std::string> majorBrand(const fs::path& file) {
    const std::string bytes = readBytes(file);
    // There is a brand only when the file opens with an ftyp box: bytes 4 to 7 read "ftyp" and
    // bytes 8 to 11 hold the brand.
    if (bytes.size() < 12 || bytes.compare(4, 4, "ftyp") != 0) return std::nullopt;
    return bytes.substr(8, 4);
}

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    // Binary mode returns every byte unchanged, line ends included.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace tidlow::test
