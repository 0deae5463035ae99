#include "VipsImageIO.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <mutex>

#include <vips/vips8>

#include "AreaAverage.h"
#include "PictureImpl.h"

namespace tidlow {
namespace {

using vips::VImage;
using vips::VOption;

/// The pixels of the pictures that this module makes.
class VipsPicture final : public Picture::Impl {
public:
    explicit VipsPicture(VImage image) : image(std::move(image)) {}

    int width() const override { return image.width(); }
    int height() const override { return image.height(); }
    bool hasAlpha() const override { return image.has_alpha(); }
    std::optional<std::vector<uint8_t>> greyBitmap(int width, int height) const override;
    std::vector<uint8_t> rgb() const override;
    std::vector<uint8_t> rgba() const override;

    const VImage image;  // sRGB, 8 bits a channel, 3 or 4 bands
};

Picture pictureOf(VImage image) { return Picture(std::make_shared<const VipsPicture>(std::move(image))); }

/// libvips set up for the whole process, once: every use of libvips in the process comes after it.
bool initialiseVips() {
    static bool ready = false;
    static std::once_flag once;
    std::call_once(once, [] {
        ready = vips_init("tidlow") == 0;
        // Files come from chats: keep decoders that are not meant for untrusted input out of reach.
        vips_block_untrusted_set(TRUE);
        // Every file is opened once; the operation cache would only hold memory. It would also share an
        // operation between threads that make the same call, and libvips 8.14 then crashes when one thread
        // draws in place (which invalidates the operations over its image) while another drops the operation.
        vips_cache_set_max(0);
        // Batches already decode one picture per core; libvips' own pool of threads per picture would put
        // 64 threads on 8 cores and made the feature-print batch nearly three times slower.
        vips_concurrency_set(1);
    });
    return ready;
}

VImage normalised(VImage image) {
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.bands() < 3)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
    return image;
}

VImage withoutAlpha(const VImage& image) {
    if (!image.has_alpha()) return image;
    return image.flatten(VImage::option()->set("background", std::vector<double>{0.0}));
}

std::string loaderName(const VImage& image) {
    if (image.get_typeof("vips-loader") == 0) return {};
    std::string name = image.get_string("vips-loader");
    for (const char* suffix : {"load_source", "load"}) {
        const std::string s(suffix);
        if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
            name.resize(name.size() - s.size());
            break;
        }
    }
    return name;
}

/// The frames an animated PNG declares (its acTL chunk, which comes before the first image data); 1 for a
/// still PNG. libvips shows only the still image of an APNG, so the file itself is read.
int pngFrameCount(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char signature[8];
    if (!in.read(signature, sizeof signature)) return 1;
    for (int chunks = 0; chunks < 64; ++chunks) {
        unsigned char header[8];
        if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return 1;
        const uint32_t length = uint32_t(header[0]) << 24 | uint32_t(header[1]) << 16 | uint32_t(header[2]) << 8 | header[3];
        const std::string type(reinterpret_cast<const char*>(header + 4), 4);
        if (type == "IDAT" || type == "IEND") return 1;
        if (type == "acTL" && length >= 8) {
            unsigned char frames[4];
            if (!in.read(reinterpret_cast<char*>(frames), sizeof frames)) return 1;
            const uint32_t count = uint32_t(frames[0]) << 24 | uint32_t(frames[1]) << 16 | uint32_t(frames[2]) << 8 | frames[3];
            return count > 1 ? static_cast<int>(std::min<uint32_t>(count, 1 << 20)) : 1;
        }
        if (!in.seekg(static_cast<std::streamoff>(length) + 4, std::ios::cur)) return 1;  // data and CRC
    }
    return 1;
}

std::optional<std::vector<uint8_t>> VipsPicture::greyBitmap(int width, int height) const {
    if (width <= 0 || height <= 0) return std::nullopt;
    try {
        const VImage flat = withoutAlpha(image);
        size_t size = 0;
        void* memory = flat.write_to_memory(&size);
        const std::vector<uint8_t> colour(static_cast<uint8_t*>(memory), static_cast<uint8_t*>(memory) + size);
        g_free(memory);
        // Each bitmap pixel is the mean of the area it covers: exactly 2x2 pixels when the size halves, as drawing
        // a picture at half size gives. A wider kernel (libvips' linear one spans 4x4 there) softens sharp photos
        // towards the blur threshold. Averaged in colour, then made grey: fewer pixels to convert.
        std::vector<uint8_t> small = areaAverage(colour, flat.width(), flat.height(), width, height, flat.bands());
        if (small.empty()) return std::nullopt;
        VImage grey = VImage::new_from_memory(small.data(), small.size(), width, height, flat.bands(), VIPS_FORMAT_UCHAR)
                          .copy(VImage::option()->set("interpretation", flat.interpretation()))
                          .colourspace(VIPS_INTERPRETATION_B_W)
                          .cast(VIPS_FORMAT_UCHAR);
        if (grey.bands() > 1) grey = grey.extract_band(0);
        memory = grey.write_to_memory(&size);
        std::vector<uint8_t> pixels(static_cast<uint8_t*>(memory), static_cast<uint8_t*>(memory) + size);
        g_free(memory);
        if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) return std::nullopt;
        return pixels;
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

/// The image's pixels, row by row; empty when they cannot be made.
std::vector<uint8_t> pixelsOf(const VImage& image) {
    try {
        size_t size = 0;
        void* memory = image.write_to_memory(&size);
        std::vector<uint8_t> pixels(static_cast<uint8_t*>(memory), static_cast<uint8_t*>(memory) + size);
        g_free(memory);
        return pixels;
    } catch (const vips::VError&) {
        return {};
    }
}

std::vector<uint8_t> VipsPicture::rgb() const {
    try {
        return pixelsOf(withoutAlpha(image));
    } catch (const vips::VError&) {
        return {};
    }
}

std::vector<uint8_t> VipsPicture::rgba() const {
    try {
        return pixelsOf(image.has_alpha() ? image : image.bandjoin_const({255.0}));
    } catch (const vips::VError&) {
        return {};
    }
}

} // namespace

namespace VipsImageIO {

bool setUp() { return initialiseVips(); }

std::optional<Picture> fromPixels(int width, int height, int bands, const std::vector<uint8_t>& pixels) {
    initialiseVips();
    try {
        VipsImage* raw = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, bands,
                                                         VIPS_FORMAT_UCHAR);
        if (!raw) return std::nullopt;
        VImage image(raw, vips::STEAL);
        image = image.copy(VImage::option()->set(
            "interpretation", bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
        return pictureOf(normalised(image));
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

std::optional<ImageIO::Properties> properties(const std::filesystem::path& file) {
    initialiseVips();
    try {
        VImage image = VImage::new_from_source(vips::VSource::new_from_file(file.c_str()), "",
                                               VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        ImageIO::Properties p;
        p.pixelWidth = image.width();
        p.pixelHeight = image.height();
        if (image.get_typeof("orientation") != 0) p.orientation = image.get_int("orientation");
        p.hasAlpha = image.has_alpha();
        p.format = loaderName(image);
        if (image.get_typeof("n-pages") != 0) p.frameCount = std::max(1, image.get_int("n-pages"));
        if (p.format == "png") p.frameCount = std::max(p.frameCount, pngFrameCount(file));
        return p;
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

namespace {

/// Whether the file's header claims more pixels than may be decoded.
bool claimsTooManyPixels(const VImage& header) {
    return static_cast<int64_t>(header.width()) * header.height() > ImageIO::maximumPixelCount;
}

/// The thumbnail of at most `size` pixels high and wide; with `cropToSquare`, one that covers a square of
/// `size` and is cut to it.
std::optional<Picture> decodedThumbnail(const std::filesystem::path& file, int size, bool cropToSquare,
                                        ImageIO::Decoding decoding) {
    initialiseVips();
    try {
        bool hasProfile = false;
        {
            // The header alone tells the size; a picture that claims too many pixels is never decoded.
            VImage header = VImage::new_from_source(vips::VSource::new_from_file(file.c_str()), "",
                                                    VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
            if (claimsTooManyPixels(header)) return std::nullopt;
            hasProfile = header.get_typeof(VIPS_META_ICC_NAME) != 0;
        }
        VOption* options = VImage::option()->set("height", size)->set("size", VIPS_SIZE_DOWN)->set("no_rotate", false);
        if (cropToSquare) options->set("crop", VIPS_INTERESTING_CENTRE);
        if (decoding == ImageIO::Decoding::faithful) {
            // A truncated file would otherwise decode with its missing part grey. Given to the loader as an
            // option text: libvips 8.14 passes thumbnail_source's own "fail_on" no further.
            options->set("option_string", "fail_on=truncated");
            // The pixels of a wide-gamut photo mean other colours in sRGB: convert them, since the profile
            // does not go with the copy. Pictures without a profile are sRGB already.
            if (hasProfile) options->set("export_profile", "srgb");
        }
        VImage thumb = VImage::thumbnail_source(vips::VSource::new_from_file(file.c_str()), size, options);
        // Decode now, so that a truncated or corrupt file fails here rather than in a later reader.
        thumb = normalised(thumb).copy_memory();
        return pictureOf(thumb);
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<Picture> thumbnail(const std::filesystem::path& file, int maxPixelSize, ImageIO::Decoding decoding) {
    return decodedThumbnail(file, maxPixelSize, false, decoding);
}

std::optional<Picture> squareThumbnail(const std::filesystem::path& file, int side) {
    return decodedThumbnail(file, side, true, ImageIO::Decoding::lenient);
}

std::optional<std::string> write(const Picture& picture, const std::filesystem::path& destination,
                                 ImageIO::Format format, double quality) {
    initialiseVips();
    const int q = std::clamp(static_cast<int>(quality * 100 + 0.5), 1, 100);
    // Every picture is made by this module.
    const VImage& image = static_cast<const VipsPicture&>(picture.impl()).image;
    try {
        vips::VTarget target = vips::VTarget::new_to_file(destination.c_str());
        switch (format) {
        case ImageIO::Format::jpeg:
            withoutAlpha(image).jpegsave_target(target, VImage::option()->set("Q", q)->set("strip", true));
            break;
        case ImageIO::Format::heic:
            image.heifsave_target(target, VImage::option()
                                              ->set("Q", q)
                                              ->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC)
                                              ->set("strip", true));
            break;
        case ImageIO::Format::png:
            image.pngsave_target(target, VImage::option()->set("strip", true));
            break;
        }
    } catch (const vips::VError& error) {
        return error.what();
    }
    return std::nullopt;
}

} // namespace VipsImageIO
} // namespace tidlow
