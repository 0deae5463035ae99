#include "ImageIO.h"

#include <algorithm>
#include <mutex>

#include <vips/vips8>

namespace tidlow {

struct Picture::Impl {
    vips::VImage image;  // sRGB, 8 bits a channel, 3 or 4 bands
};

namespace {

using vips::VImage;

void initialiseVips() {
    static std::once_flag once;
    std::call_once(once, [] {
        vips_init("tidlow");
        // Files come from chats: keep decoders that are not meant for untrusted input out of reach.
        vips_block_untrusted_set(TRUE);
        // Every file is opened once; the operation cache would only hold memory.
        vips_cache_set_max(0);
        // Batches already decode one picture per core; libvips' own pool of threads per picture would put
        // 64 threads on 8 cores and made the feature-print batch nearly three times slower.
        vips_concurrency_set(1);
    });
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

} // namespace

int Picture::width() const { return impl_->image.width(); }
int Picture::height() const { return impl_->image.height(); }
bool Picture::hasAlpha() const { return impl_->image.has_alpha(); }

std::optional<std::vector<uint8_t>> Picture::greyBitmap(int width, int height) const {
    if (width <= 0 || height <= 0) return std::nullopt;
    try {
        VImage flat = withoutAlpha(impl_->image);
        VImage scaled = flat.resize(static_cast<double>(width) / flat.width(),
                                    VImage::option()
                                        ->set("vscale", static_cast<double>(height) / flat.height())
                                        ->set("kernel", VIPS_KERNEL_LINEAR));
        // Rounding in the resampler can miss the exact size by a pixel: settle it by cropping or padding black.
        if (scaled.width() != width || scaled.height() != height)
            scaled = scaled.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
        VImage grey = scaled.colourspace(VIPS_INTERPRETATION_B_W).cast(VIPS_FORMAT_UCHAR);
        if (grey.bands() > 1) grey = grey.extract_band(0);
        size_t size = 0;
        void* memory = grey.write_to_memory(&size);
        std::vector<uint8_t> pixels(static_cast<uint8_t*>(memory), static_cast<uint8_t*>(memory) + size);
        g_free(memory);
        if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) return std::nullopt;
        return pixels;
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

namespace {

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

} // namespace

std::vector<uint8_t> Picture::rgb() const {
    try {
        return pixelsOf(withoutAlpha(impl_->image));
    } catch (const vips::VError&) {
        return {};
    }
}

std::vector<uint8_t> Picture::rgba() const {
    try {
        const VImage& image = impl_->image;
        return pixelsOf(image.has_alpha() ? image : image.bandjoin_const({255.0}));
    } catch (const vips::VError&) {
        return {};
    }
}

Picture Picture::fromPixels(int width, int height, int bands, const std::vector<uint8_t>& pixels) {
    initialiseVips();
    VipsImage* raw = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, bands,
                                                     VIPS_FORMAT_UCHAR);
    if (!raw) throw vips::VError();
    VImage image(raw, vips::STEAL);
    image = image.copy(VImage::option()->set(
        "interpretation", bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
    return Picture(std::make_shared<const Impl>(Impl{normalised(image)}));
}

namespace ImageIO {

std::optional<Properties> properties(const std::filesystem::path& file) {
    initialiseVips();
    try {
        VImage image = VImage::new_from_source(vips::VSource::new_from_file(file.c_str()), "",
                                               VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        Properties p;
        p.pixelWidth = image.width();
        p.pixelHeight = image.height();
        if (image.get_typeof("orientation") != 0) p.orientation = image.get_int("orientation");
        p.hasAlpha = image.has_alpha();
        p.format = loaderName(image);
        return p;
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

namespace {

/// Whether the file's header claims more pixels than may be decoded.
bool claimsTooManyPixels(const std::filesystem::path& file) {
    VImage header = VImage::new_from_source(vips::VSource::new_from_file(file.c_str()), "",
                                            VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    return static_cast<int64_t>(header.width()) * header.height() > maximumPixelCount;
}

/// The thumbnail of at most `size` pixels high and wide; with `cropToSquare`, one that covers a square of
/// `size` and is cut to it.
std::optional<Picture> decodedThumbnail(const std::filesystem::path& file, int size, bool cropToSquare) {
    initialiseVips();
    try {
        // The header alone tells the size; a picture that claims too many pixels is never decoded.
        if (claimsTooManyPixels(file)) return std::nullopt;
        vips::VOption* options = VImage::option()->set("height", size)->set("size", VIPS_SIZE_DOWN)
                                       ->set("no_rotate", false);
        if (cropToSquare) options->set("crop", VIPS_INTERESTING_CENTRE);
        VImage thumb = VImage::thumbnail_source(vips::VSource::new_from_file(file.c_str()), size, options);
        // Decode now, so that a truncated or corrupt file fails here rather than in a later reader.
        thumb = normalised(thumb).copy_memory();
        return Picture(std::make_shared<const Picture::Impl>(Picture::Impl{thumb}));
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<Picture> thumbnail(const std::filesystem::path& file, int maxPixelSize) {
    return decodedThumbnail(file, maxPixelSize, false);
}

std::optional<Picture> squareThumbnail(const std::filesystem::path& file, int side) {
    return decodedThumbnail(file, side, true);
}

void write(const Picture& picture, const std::filesystem::path& destination, Format format, double quality) {
    initialiseVips();
    const int q = std::clamp(static_cast<int>(quality * 100 + 0.5), 1, 100);
    try {
        const VImage& image = picture.impl().image;
        vips::VTarget target = vips::VTarget::new_to_file(destination.c_str());
        switch (format) {
        case Format::jpeg:
            withoutAlpha(image).jpegsave_target(target, VImage::option()->set("Q", q)->set("strip", true));
            break;
        case Format::heic:
            image.heifsave_target(target, VImage::option()
                                              ->set("Q", q)
                                              ->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC)
                                              ->set("strip", true));
            break;
        case Format::png:
            image.pngsave_target(target, VImage::option()->set("strip", true));
            break;
        }
    } catch (const vips::VError& error) {
        throw WriteError(error.what());
    }
}

} // namespace ImageIO
} // namespace tidlow
