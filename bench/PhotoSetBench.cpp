// tidlow-bench make-photo-set DIR [--count N] [--real FOLDER]: writes a set of chat-like JPEGs for the image
// measurement benchmark: phone screenshots, greeting cards, text forwards, memes, plain and noisy pictures,
// dark and blurred shots, and (with --real) crops of the real photographs found under FOLDER.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <vips/vips8>

#include "BenchCommand.h"
#include "platform/ImageIO.h"

namespace tidlow::bench {
namespace {

namespace fs = std::filesystem;
using vips::VImage;

// Picked by `random() % std::size(sentences)` in screenshot and textForward, so entries can be
// added or removed without touching those functions.
const char* const sentences[] = {
    "Forwarded as received. Please share with all your family members and friends.",
    "The meeting has been moved to Thursday at five in the evening, see you all there.",
    "Reminder: school fees for the next term are due before the end of this month.",
    "Breaking news: heavy rain expected in the city tomorrow, offices may close early.",
    "Did you reach home safely? Call me when you are free, it is about the trip.",
    "Life is short. Smile while you still have teeth and laugh at your own jokes.",
    "Dear parents, the annual day rehearsal will be held on Saturday morning.",
    "Sale! Fifty percent off on all items this weekend only, visit our store today.",
};
// One of these is drawn per greeting card, as bold-less 120-point white text.
const char* const greetings[] = {"Good Morning", "Good Night", "Happy Birthday", "Happy Diwali",
                                 "Eid Mubarak", "Merry Christmas", "Have a nice day", "Sweet Dreams"};

// Each channel is drawn on its own, uniform over 0..255 inclusive, and returned as doubles so the
// colour can be added to an image as one constant per band.
std::vector<double> colour(std::mt19937& random) {
    std::uniform_int_distribution<int> channel(0, 255);
    return {double(channel(random)), double(channel(random)), double(channel(random))};
}

// Adding the constants to a black three-band image yields non-byte pixels, so the result is cast
// back to bytes and tagged sRGB before jpegsave sees it.
VImage plain(int width, int height, const std::vector<double>& rgb) {
    return (VImage::black(width, height, VImage::option()->set("bands", 3)) + rgb)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

/// Draws `text` (Pango markup) in `ink` onto `base`, wrapped to `wrap` pixels, at (x, y).
VImage withText(const VImage& base, const std::string& text, int pointSize, int wrap, int x, int y,
                const std::vector<double>& ink) {
    const std::string font = "DejaVu Sans " + std::to_string(pointSize);
    // At 72 dpi a point is one pixel, so `pointSize` is roughly the glyph height in pixels. The
    // mask is one band, 0 where there is no ink and up to 255 on the glyphs.
    VImage mask = VImage::text(
        text.c_str(), VImage::option()->set("font", font.c_str())->set("width", wrap)->set("dpi", 72));
    // Places the mask at (x, y) on a canvas the size of `base`, padded with zeros; any text
    // running past the edge is cut off.
    mask = mask.embed(x, y, base.width(), base.height());
    VImage alpha = mask / 255.0;
    // Three copies of alpha, so that each colour band of `base` is weighted by it.
    alpha = VImage::bandjoin({alpha, alpha, alpha});
    // A linear blend: where alpha is 0 the base shows, where it is 1 the ink shows. For example,
    // alpha 0.5 over base 236 with ink 20 gives 128.
    const VImage inked = base * (1.0 - alpha) + alpha * ink;
    return inked.cast(VIPS_FORMAT_UCHAR).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The single noise band is copied into three bands, so the picture is grey. The cast to bytes
// clips values outside 0..255, so mean 12 with sigma 8 gives a mostly black frame.
VImage noisy(int width, int height, double sigma, double mean) {
    VImage noise = VImage::gaussnoise(width, height, VImage::option()->set("sigma", sigma)->set("mean", mean));
    return VImage::bandjoin({noise, noise, noise}).cast(VIPS_FORMAT_UCHAR).copy(
        VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Phone-sized portrait canvas. Lines start at y = 120 and step by 240 while y < 2100, giving 9
// lines (the last at 2040). `mine` puts a line at x 300 or x 40, like the two sides of a chat.
VImage screenshot(std::mt19937& random) {
    VImage picture = plain(1080, 2340, {236, 229, 221});
    int y = 120;
    for (int i = 0; y < 2100; ++i) {
        const bool mine = random() % 2 == 0;
        const std::string line = sentences[random() % std::size(sentences)];
        const int x = mine ? 300 : 40;
        picture = withText(picture, line, 40, 700, x, y, {20, 20, 20});
        y += 240;
    }
    return picture;
}

// Blurred noise scaled per band by 1.0, 0.8 and 0.4 gives a warm, soft backdrop. One random
// greeting is drawn on it in white at (90, 500).
VImage greetingCard(std::mt19937& random) {
    const int side = 1280;
    VImage background = VImage::gaussnoise(side, side, VImage::option()->set("sigma", 60)->set("mean", 128));
    background = background.gaussblur(12);
    VImage picture = (VImage::bandjoin({background, background, background}) * std::vector<double>{1.0, 0.8, 0.4})
                         .cast(VIPS_FORMAT_UCHAR)
                         .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return withText(picture, greetings[random() % std::size(greetings)], 120, 1100, 90, 500, {255, 255, 255});
}

// Four sentences are drawn with replacement, so one may repeat. They are set in black on a random
// flat colour.
VImage textForward(std::mt19937& random) {
    std::string text;
    for (int i = 0; i < 4; ++i) text += std::string(sentences[random() % std::size(sentences)]) + " ";
    return withText(plain(1200, 1200, colour(random)), text, 48, 1100, 50, 80, {0, 0, 0});
}

// Blurred grey noise with one bold line near the top (y 40) and one near the bottom (y 780 of
// 900).
VImage meme(std::mt19937& random) {
    VImage photo = VImage::gaussnoise(1200, 900, VImage::option()->set("sigma", 40)->set("mean", 110));
    photo = photo.gaussblur(3);
    VImage picture = VImage::bandjoin({photo, photo, photo}).cast(VIPS_FORMAT_UCHAR).copy(
        VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    picture = withText(picture, "<b>WHEN THE WEEKEND IS OVER</b>", 64, 1100, 60, 40, {255, 255, 255});
    return withText(picture, "<b>AND IT IS MONDAY AGAIN</b>", 64, 1100, 60, 780, {255, 255, 255});
}

// `kind` comes from `i % 4`. The gaussblur in case 1 returns non-byte pixels, hence its cast. Case
// 2 is portrait and nearly black.
VImage abstractPhoto(std::mt19937& random, int kind) {
    switch (kind) {
    case 0: return noisy(1600, 1200, 50, 128);                                       // sharp noise
    case 1: return noisy(1600, 1200, 50, 128).gaussblur(6).cast(VIPS_FORMAT_UCHAR);  // out of focus
    case 2: return noisy(1200, 1600, 8, 12);                                         // pocket shot
    default: return plain(1600, 1200, colour(random));                               // flat colour
    }
}

/// Every photograph under `folder`, cut into 1600x1200 crops (at most `perPhoto` each).
std::vector<VImage> realCrops(const fs::path& folder, int perPhoto) {
    std::vector<VImage> crops;
    // With an error code, the first unreadable entry ends the walk instead of throwing; the crops
    // found so far are kept.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string extension = it->path().extension().string();
        // Lowercased so that .JPG and .JPEG files match too.
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (extension != ".jpg" && extension != ".jpeg") continue;
        try {
            // The photo is fitted within 3200 pixels and decoded into memory once. All of its
            // crops then read from that copy.
            VImage photo = VImage::thumbnail(it->path().c_str(), 3200).copy_memory();
            // Grey photos are skipped; extract_band keeps only the first three bands, dropping any
            // alpha.
            if (photo.bands() < 3) continue;
            photo = photo.extract_band(0, VImage::option()->set("n", 3));
            for (int i = 0; i < perPhoto; ++i) {
                // A crop is 1600x1200 at most; a smaller photo yields crops of its own size.
                const int w = std::min(1600, photo.width()), h = std::min(1200, photo.height());
                // Offsets run evenly from the top-left corner (i = 0) to the bottom-right one (i =
                // perPhoto - 1). For a 3200x2400 photo and perPhoto 5: x = 1600·i/4 = 0, 400, 800,
                // 1200, 1600. The max(1, …) avoids dividing by zero when perPhoto is 1.
                const int x = (photo.width() - w) * i / std::max(1, perPhoto - 1);
                const int y = (photo.height() - h) * i / std::max(1, perPhoto - 1);
                crops.push_back(photo.crop(x, y, w, h));
            }
        } catch (const vips::VError&) {
        }
    }
    return crops;
}

// Arguments may come in any order; any argument that is not a flag becomes the folder, and the
// last one wins.
int run(const std::vector<std::string>& args) {
    fs::path folder, real;
    int count = 300;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--count" && i + 1 < args.size()) count = std::stoi(args[++i]);
        else if (args[i] == "--real" && i + 1 < args.size()) real = args[++i];
        else folder = args[i];
    }
    if (folder.empty() || count < 1) {
        std::fprintf(stderr, "usage: tidlow-bench make-photo-set DIR [--count N] [--real FOLDER]\n");
        return 2;
    }
    // The image library is set up before the first vips call.
    if (!ImageIO::setUpImageLibrary()) {
        std::fprintf(stderr, "make-photo-set: the media module cannot be loaded\n");
        return 1;
    }
    fs::create_directories(folder);
    // A fixed seed: without --real, the same DIR and count always get the same pictures.
    std::mt19937 random(20240601);
    // Up to five crops per real photograph.
    const std::vector<VImage> photographs = real.empty() ? std::vector<VImage>{} : realCrops(real, 5);

    // Roughly a chat's mix: half photographs, the rest screenshots, forwards, greetings, memes and failures.
    int written = 0;
    // `i % 10` picks the kind. Slots 0–4 are photographs (real crops if any, else abstract ones),
    // 5 a screenshot, 6 a text forward, 7 a greeting, 8 a meme and 9 an abstract photo.
    for (int i = 0; i < count; ++i) {
        VImage picture;
        const int slot = i % 10;
        // `(i / 2)` maps two neighbouring indices to one crop: i = 0 and 1 both take crop 0, i = 2
        // and 3 crop 1, and i = 10 and 11 crop 5. So real photographs come in identical pairs.
        if (slot < 5 && !photographs.empty()) picture = photographs[(i / 2) % photographs.size()];
        else if (slot < 5) picture = abstractPhoto(random, i % 4);
        else if (slot == 5) picture = screenshot(random);
        else if (slot == 6) picture = textForward(random);
        else if (slot == 7) picture = greetingCard(random);
        else if (slot == 8) picture = meme(random);
        else picture = abstractPhoto(random, i % 4);
        char name[32];
        // `%04d` pads to four digits; from 10000 on, the name just grows longer (IMG-12345.jpg).
        std::snprintf(name, sizeof name, "IMG-%04d.jpg", i);
        // Quality 80, with metadata stripped.
        picture.jpegsave((folder / name).c_str(), VImage::option()->set("Q", 80)->set("strip", true));
        ++written;
    }
    std::printf("wrote %d photos (%zu real crops available) to %s\n", written, photographs.size(),
                folder.c_str());
    return 0;
}

// The subcommand's name, its usage line and its entry point, handed to BenchCommand.
const BenchCommand command("make-photo-set", "make-photo-set DIR [--count N] [--real FOLDER]   JPEGs for traits",
                           run);

} // namespace
} // namespace tidlow::bench
