#include "Pictures.h"

#include <mutex>
#include <vector>

namespace tidlow::test {

using vips::VImage;

void startVips() {
    static std::once_flag once;
    std::call_once(once, [] { vips_init("tidlow-test"); });
}

namespace {
VImage asRgb(const VImage& grey) {
    return VImage::bandjoin({grey, grey, grey})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}
} // namespace

VImage uniformPicture(int width, int height, double grey) {
    startVips();
    return asRgb(VImage::black(width, height) + grey);
}

VImage textPicture(int width, int height, const std::string& markup, int pointSize, int x, int y) {
    startVips();
    const std::string font = "DejaVu Sans " + std::to_string(pointSize);
    VImage ink = VImage::text(markup.c_str(), VImage::option()
                                                  ->set("font", font.c_str())
                                                  ->set("width", width - 2 * x)
                                                  ->set("dpi", 72));
    ink = ink.embed(x, y, width, height);
    return asRgb(255 - ink);
}

Picture toPicture(const VImage& image) {
    const VImage flat = image.cast(VIPS_FORMAT_UCHAR);
    size_t size = 0;
    void* memory = flat.write_to_memory(&size);
    const std::vector<uint8_t> pixels(static_cast<uint8_t*>(memory), static_cast<uint8_t*>(memory) + size);
    g_free(memory);
    return Picture::fromPixels(flat.width(), flat.height(), flat.bands(), pixels);
}

void saveJpeg(const VImage& image, const std::filesystem::path& file, int orientation) {
    VImage tagged = image.copy();
    if (orientation > 0) tagged.set("orientation", orientation);
    tagged.jpegsave(file.c_str(), VImage::option()->set("Q", 90));
}

} // namespace tidlow::test
