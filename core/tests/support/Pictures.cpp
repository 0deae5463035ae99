/*
 * Draws test pictures with libvips: each drawing function first makes sure libvips is started,
 * builds the image from constant levels, text masks, gradients and noise, and ends with three
 * 8-bit sRGB bands; toPicture and saveJpeg then turn such an image into the program's Picture or
 * into a JPEG file.
 */
#include "Pictures.h"

#include <stdexcept>
#include <vector>

#include "platform/ImageIO.h"

namespace tidlow::test {

using vips::VImage;

void startVips() {
    // As the program sets libvips up, before this program's first picture: never after another thread began.
    // Without the media module (a test of that case) nothing else sets libvips up, and it starts plainly.
    if (!ImageIO::setUpImageLibrary() && vips_init("tidlow-test") != 0) throw std::runtime_error("libvips cannot start");
}

namespace {
// The single band is repeated three times, cast to 8-bit and labelled sRGB, so a grey value g
// becomes the pixel (g, g, g).
VImage asRgb(const VImage& grey) {
    return VImage::bandjoin({grey, grey, grey})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}
} // namespace

VImage uniformPicture(int width, int height, double grey) {
    startVips();
    // Black plus a constant is one band of that value; for example grey 128 makes every pixel
    // (128, 128, 128).
    return asRgb(VImage::black(width, height) + grey);
}

VImage textPicture(int width, int height, const std::string& markup, int pointSize, int x, int y) {
    startVips();
    const std::string font = "DejaVu Sans " + std::to_string(pointSize);
    // The text mask is 255 where ink falls and 0 elsewhere; the width option wraps lines to the
    // picture less both margins, for example 640 - 2 * 20 = 600 pixels.
    VImage ink = VImage::text(markup.c_str(), VImage::option()
                                                  ->set("font", font.c_str())
                                                  ->set("width", width - 2 * x)
                                                  ->set("dpi", 72));
    // Places the mask with its top left corner at (x, y) on a canvas of the full size, the rest
    // filled with 0.
    ink = ink.embed(x, y, width, height);
    // Inverting the mask turns ink black on a white ground.
    return asRgb(255 - ink);
}

VImage outlinedTextPicture(int width, int height, const std::string& words, int pointSize) {
    startVips();
    const VImage xy = VImage::xyz(width, height);
    // Noise of mean 128 is blurred into soft patches, then its spread around 128 is doubled (2v -
    // 128) so the blotches stay strong.
    const VImage blotches =
        VImage::gaussnoise(width, height, VImage::option()->set("sigma", 60)->set("mean", 128)).gaussblur(6) * 2 - 128;
    // Red climbs from 0 to just under 255 from left to right, green from 30 to about 230 from top
    // to bottom.
    const VImage red = xy[0] * (255.0 / width);
    const VImage green = xy[1] * (200.0 / height) + 30;
    const VImage blue = blotches;
    VImage background = VImage::bandjoin({red, green, blue});
    const std::string font = "DejaVu Sans Bold " + std::to_string(pointSize);
    VImage letters = VImage::text(words.c_str(), VImage::option()
                                                     ->set("font", font.c_str())
                                                     ->set("width", width * 9 / 10)
                                                     ->set("align", VIPS_ALIGN_CENTRE)
                                                     ->set("dpi", 72));
    // Centres the lettering: for example text 300 pixels wide on an 800-pixel card starts at x =
    // 250.
    letters = letters.embed((width - letters.width()) / 2, (height - letters.height()) / 2, width, height);
    // The outline: the letters grown by a few pixels all round.
    const VImage outline = letters.gaussblur(pointSize / 16.0) > 8;
    const VImage black = VImage::black(width, height, VImage::option()->set("bands", 3));
    const VImage white = black + 255;
    VImage card = outline.ifthenelse(black, background).cast(VIPS_FORMAT_UCHAR);
    // Painted last, the letters' own pixels turn white over the black outline.
    card = (letters > 128).ifthenelse(white, card).cast(VIPS_FORMAT_UCHAR);
    return card.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

Picture toPicture(const VImage& image) {
    // Cast to 8-bit so that write_to_memory gives one byte per band per pixel, width * height *
    // bands bytes in all, copied out before the buffer is released with g_free.
    const VImage flat = image.cast(VIPS_FORMAT_UCHAR);
    size_t size = 0;
    void* memory = flat.write_to_memory(&size);
    const std::vector<uint8_t> pixels(static_cast<uint8_t*>(memory), static_cast<uint8_t*>(memory) + size);
    g_free(memory);
    return Picture::fromPixels(flat.width(), flat.height(), flat.bands(), pixels);
}

void saveJpeg(const VImage& image, const std::filesystem::path& file, int orientation) {
    VImage tagged = image.copy();
    // An orientation of 0 or below adds no tag, leaving whatever metadata the image already
    // carries.
    if (orientation > 0) tagged.set("orientation", orientation);
    tagged.jpegsave(file.c_str(), VImage::option()->set("Q", 90));
}

} // namespace tidlow::test
