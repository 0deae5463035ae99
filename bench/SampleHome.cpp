// tidlow-bench make-sample-home DIR: a home folder to try the application on, as a Mac home copied to this
// computer would hold it: WhatsApp's and WhatsApp Business's media folders, one sub-folder per chat, with
// each app's chat database naming the chats; an exported chat backup under Documents; and a Pictures library
// holding a "WhatsApp" album, WhatsApp-named files elsewhere and the camera's own photos. The media is drawn
// here (libvips) and encoded by FFmpeg: ordinary photos (textured and grainy, as sharp as a phone's),
// exact copies forwarded between chats, photos that look alike, greetings, text forwards, phone screenshots,
// stickers, blurry and dark photos, videos (some large), voice notes and documents, dated over the past three
// years. The same folder always gets the same home.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <sys/stat.h>
#include <vips/vips8>

#include "BenchCommand.h"
#include "platform/ImageIO.h"
#include "Parallel.h"
#include "WhatsAppChatNames.h"
#include "WhatsAppLocation.h"
#include "platform/Subprocess.h"

namespace tidlow::bench {
namespace {

namespace fs = std::filesystem;
using vips::VImage;

constexpr double day = 86400.0;

struct Chat {
    std::string jid;
    std::string name;  ///< empty: a chat the database does not name
};

class SampleHome {
public:
    explicit SampleHome(fs::path home) : home_(std::move(home)), random_(20241216) {}

    void make() {
        makePictures();
        makeWhatsApp();
        makeBusiness();
        makeBackup();
    }
    int files() const { return files_; }

private:
    // --- Places ---------------------------------------------------------------------------------------------

    void makeWhatsApp() {
        const fs::path media = mediaFolder(WhatsAppLocation::whatsApp, home_);
        const std::vector<Chat> chats{
            {"491701234567@s.whatsapp.net", "Mum"},
            {"120363041234567890@g.us", "Family ❤️"},
            {"120363049876543210@g.us", "Book Club"},
            {"447700900123@s.whatsapp.net", "Sam Carter"},
            {"120363055555555555@g.us", "Neighbours – Elm Street (the long-running street group with everyone)"},
            {"120363066666666666@g.us", "Football Dads"},
            {"15551234567@s.whatsapp.net", ""},
        };
        writeChatDatabase(WhatsAppChatNames::database(WhatsAppLocation::whatsApp, home_), chats);
        std::vector<fs::path> folders;
        for (const Chat& chat : chats) folders.push_back(media / chat.jid);

        // Ordinary photos in every chat, some of them forwarded on unchanged (exact duplicates).
        std::vector<fs::path> photos;
        for (size_t c = 0; c < folders.size(); ++c)
            for (int i = 0; i < 14; ++i) photos.push_back(folders[c] / name("IMG", c, i, "jpg"));
        drawPhotos(photos);
        for (int i = 0; i < 18; ++i) {
            const fs::path& original = photos[static_cast<size_t>(i * 5) % photos.size()];
            const int copies = 1 + i % 3;
            for (int k = 0; k < copies; ++k)
                copyTo(original, folders[static_cast<size_t>(i + k + 1) % folders.size()] /
                                     ("forwarded-" + std::to_string(i) + "-" + std::to_string(k) + ".jpg"));
        }
        // Photos that look alike: the same scene saved again smaller, cropped, a little brighter.
        for (int i = 0; i < 6; ++i)
            lookAlikes(folders[static_cast<size_t>(i) % 3], i, [i](int k) { return name("IMG-burst", static_cast<size_t>(i), k, "jpg"); });
        // Greetings, forwarded around (the same card in several chats, and different cards).
        const std::vector<std::string> greetings{"Good Morning", "Happy Diwali", "Good Night\nSweet Dreams",
                                                 "Happy Sunday", "Have a Blessed Day", "Eid Mubarak"};
        for (size_t g = 0; g < greetings.size(); ++g) {
            const fs::path card = greeting(folders[g % folders.size()] / name("GREETING", g, 0, "jpg"), greetings[g], g);
            for (size_t k = 1; k <= g % 4; ++k) copyTo(card, folders[(g + k) % folders.size()] / name("GREETING", g, k, "jpg"));
        }
        for (int i = 0; i < 6; ++i) textForward(folders[static_cast<size_t>(i + 1) % folders.size()] / name("FWD", 0, i, "jpg"), i);
        for (int i = 0; i < 5; ++i) screenshot(folders[static_cast<size_t>(i) % folders.size()] / name("Screenshot", 0, i, "png"), i);
        for (int i = 0; i < 10; ++i) sticker(folders[static_cast<size_t>(i) % folders.size()] / name("STK", 0, i, "webp"), i);
        for (int i = 0; i < 5; ++i) blurry(folders[static_cast<size_t>(i + 2) % folders.size()] / name("IMG-blur", 0, i, "jpg"));
        for (int i = 0; i < 5; ++i) dark(folders[static_cast<size_t>(i + 3) % folders.size()] / name("IMG-dark", 0, i, "jpg"));
        for (int i = 0; i < 12; ++i) voiceNote(folders[static_cast<size_t>(i) % folders.size()] / name("PTT", 0, i, "opus"), i);
        for (int i = 0; i < 8; ++i) video(folders[static_cast<size_t>(i) % folders.size()] / name("VID", 0, i, "mp4"), i, false);
        // Large and old: long videos from years ago, one of them forwarded to a second chat.
        const fs::path big = video(folders[1] / "VID-2022-family-holiday.mp4", 0, true);
        copyTo(big, folders[0] / "VID-2022-family-holiday.mp4", 2 * 365 * day);
        video(folders[5] / "VID-2023-match-highlights.mp4", 1, true);
        video(folders[3] / "VID-2024-concert.mp4", 2, true);
        for (int i = 0; i < 6; ++i) document(folders[static_cast<size_t>(i + 2) % folders.size()] / docName(i), i);
        document(folders[2] / "Book Club reading list – complete scans of every chapter (2021).pdf", 9, 28'000'000);
    }

    void makeBusiness() {
        const fs::path media = mediaFolder(WhatsAppLocation::business, home_);
        const std::vector<Chat> chats{
            {"441632960123@s.whatsapp.net", "Bakery Orders"},
            {"441632960456@s.whatsapp.net", "Flour Supplier"},
            {"120363077777777777@g.us", "Market Stall Team"},
        };
        writeChatDatabase(WhatsAppChatNames::database(WhatsAppLocation::business, home_), chats);
        std::vector<fs::path> photos;
        for (size_t c = 0; c < chats.size(); ++c)
            for (int i = 0; i < 8; ++i) photos.push_back(media / chats[c].jid / name("IMG", c, i, "jpg"));
        drawPhotos(photos);
        for (size_t c = 0; c < chats.size(); ++c) {
            const fs::path folder = media / chats[c].jid;
            document(folder / docName(static_cast<int>(c)), static_cast<int>(c) + 3);
            voiceNote(folder / name("PTT", c, 0, "opus"), static_cast<int>(c));
        }
        for (int i = 0; i < 5; ++i)
            copyTo(photos[static_cast<size_t>(i)], media / chats[static_cast<size_t>(i % 2 + 1)].jid / name("IMG-fwd", 0, i, "jpg"));
        textForward(media / chats[0].jid / name("FWD", 9, 0, "jpg"), 7);
        video(media / chats[2].jid / "VID-stall-setup.mp4", 3, false);
    }

    // An exported chat and a phone's media, copied off a phone: a folder to add with "Choose Folder…".
    void makeBackup() {
        const fs::path backup = home_ / "Documents" / "WhatsApp Backup";
        const fs::path chat = backup / "WhatsApp Chat with Grandma";
        std::vector<fs::path> photos;
        for (int i = 0; i < 10; ++i) photos.push_back(chat / name("IMG", 9, i, "jpg"));
        drawPhotos(photos);
        for (int i = 0; i < 4; ++i) copyTo(photos[static_cast<size_t>(i)], backup / "Media" / name("IMG", 9, i, "jpg"));
        greeting(chat / "GREETING-good-morning.jpg", "Good Morning", 7);
        for (int i = 0; i < 3; ++i) voiceNote(chat / name("PTT", 9, i, "opus"), i + 4);
        video(backup / "Media" / "VID-birthday.mp4", 4, false);
        write(chat / "WhatsApp Chat with Grandma.txt", "12/03/2023, 09:14 - Grandma: Good morning dear\n", randomAge());
    }

    // The Pictures library as a photo manager keeps it: the camera's photos by month, a "WhatsApp" album of
    // photos saved from chats under names of their own, and a phone's backup where WhatsApp's files keep
    // WhatsApp's names. Only the album and the WhatsApp names are WhatsApp's items.
    void makePictures() {
        const fs::path pictures = home_ / "Pictures";
        const auto whatsAppName = [](const char* prefix, const char* day, int number, const char* extension) {
            char text[64];
            std::snprintf(text, sizeof text, "%s-%s-WA%04d.%s", prefix, day, number, extension);
            return std::string(text);
        };

        // The camera's own photos and videos: never listed.
        std::vector<fs::path> camera;
        for (int i = 0; i < 8; ++i) {
            char file[64];
            std::snprintf(file, sizeof file, i % 2 ? "PXL_202406%02d_%06d.jpg" : "IMG_202405%02d_%06d.jpg", 3 + i * 3,
                          101500 + i * 4321);
            camera.push_back(pictures / "Camera" / "2024" / (i % 2 ? "06" : "05") / file);
        }
        drawPhotos(camera);
        video(pictures / "Camera" / "2024" / "06" / "VID_20240612_181502.mp4", 5, false);
        // A photo manager's hidden thumbnails, and a link to WhatsApp's media folder: neither is the library's.
        copyTo(camera[0], pictures / ".thumbnails" / "IMG-20240501-WA0001.jpg");
        fs::create_directory_symlink(mediaFolder(WhatsAppLocation::whatsApp, home_), pictures / "Chat media");

        // The album: everything in it is WhatsApp's, whatever its name, also in folders below it.
        const fs::path album = pictures / "WhatsApp";
        const std::vector<fs::path> saved{
            album / "photo_2024-05-03_18-22-41.jpg",
            album / "Beach day with the kids.jpg",
            album / "Sam's birthday – the whole family in the garden after the cake, just before the rain came.jpg",
            album / "photo_2024-06-21_09-10-05.jpg",
            album / "Saved" / "Granny's roses.jpg",
            album / "Saved" / "new kitchen.jpg",
        };
        drawPhotos(saved);
        copyTo(saved[1], album / "Saved" / "Beach day with the kids (1).jpg");
        greeting(album / "Good Morning.jpg", "Good Morning", 11);
        textForward(album / "forwarded message.jpg", 2);
        screenshot(album / "Screenshot_20240611-101522.png", 6);
        sticker(album / "sticker.webp", 12);
        dark(album / "night out.jpg");
        blurry(album / "photo_2024-04-02_21-40-13.jpg");
        video(album / "video_2024-02-11_16-03-27.mp4", 6, false);
        // A Live Photo: the still and its short video beside it, one item, dated by the photo's EXIF.
        phonePhoto(album / "IMG_4021.JPG", "2024:07:28 16:45:12");
        video(album / "IMG_4021.MOV", 2, false);
        fs::last_write_time(album / "IMG_4021.MOV", fs::last_write_time(album / "IMG_4021.JPG"));

        // The backup of an old phone: WhatsApp's names, found by them.
        const fs::path backup = pictures / "Phone Backup 2023";
        std::vector<fs::path> named;
        for (int i = 0; i < 8; ++i) named.push_back(backup / whatsAppName("IMG", i < 4 ? "20230412" : "20230618", i + 1, "jpg"));
        drawPhotos(named);
        // The same photo kept twice: saved into the album and in the backup, and copied within the backup.
        copyTo(saved[0], backup / whatsAppName("IMG", "20230503", 12, "jpg"));
        copyTo(saved[3], backup / whatsAppName("IMG", "20230621", 13, "jpg"));
        copyTo(named[2], backup / "Copy" / whatsAppName("IMG", "20230412", 3, "jpg"));
        lookAlikes(backup, 6, [&](int k) { return whatsAppName("IMG", "20230415", 20 + k, "jpg"); });
        greeting(backup / whatsAppName("IMG", "20231224", 30, "jpg"), "Merry Christmas", 14);
        sticker(backup / whatsAppName("STK", "20230502", 31, "webp"), 13);
        video(backup / whatsAppName("VID", "20230501", 32, "mp4"), 7, false);
        video(backup / whatsAppName("VID", "20220814", 33, "mp4"), 0, true, 5);
        // A voice note is no photo or video, so it is no part of the library, name or not.
        voiceNote(backup / whatsAppName("PTT", "20230503", 34, "opus"), 5);
        drawPhotos({pictures / whatsAppName("IMG", "20240105", 2, "jpg")});
    }

    // --- Files ----------------------------------------------------------------------------------------------

    static std::string name(const char* prefix, size_t group, int index, const char* extension) {
        char text[96];
        std::snprintf(text, sizeof text, "%s-2024%02zu%02d-WA%04d.%s", prefix, group % 12 + 1, index % 28 + 1,
                      static_cast<int>(group * 100) + index, extension);
        return text;
    }
    static std::string name(const char* prefix, size_t group, size_t index, const char* extension) {
        return name(prefix, group, static_cast<int>(index), extension);
    }
    static std::string docName(int i) {
        static const char* names[] = {"Invoice 2023-114.pdf", "School trip consent form.pdf", "Recipe – lemon drizzle.pdf",
                                      "Minutes of the AGM.pdf", "Boarding pass.pdf", "Tenancy agreement (signed).pdf",
                                      "Price list.pdf"};
        return names[static_cast<size_t>(i) % 7];
    }

    /// Seconds ago: mostly the last year, a good share older.
    double randomAge() {
        std::uniform_real_distribution<double> unit(0, 1);
        const double u = unit(random_);
        return (u < 0.6 ? 2 + u / 0.6 * 360 : 365 + (u - 0.6) / 0.4 * 730) * day;
    }

    void date(const fs::path& file, double secondsAgo) {  // safe on any thread
        const auto now = fs::file_time_type::clock::now();
        fs::last_write_time(file, now - std::chrono::duration_cast<fs::file_time_type::duration>(
                                            std::chrono::duration<double>(secondsAgo)));
        ++files_;
    }

    void write(const fs::path& file, const std::string& bytes, double secondsAgo) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        date(file, secondsAgo);
    }

    void copyTo(const fs::path& from, const fs::path& to, double secondsAgo = -1) {
        fs::create_directories(to.parent_path());
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        // A forward arrives after the original.
        const auto original = fs::last_write_time(from);
        const double originalAgo = std::chrono::duration<double>(fs::file_time_type::clock::now() - original).count();
        date(to, secondsAgo >= 0 ? secondsAgo : std::max(day, originalAgo - 3 * day));
    }

    static void ffmpeg(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"});
        const Subprocess::Result result = Subprocess::run(arguments);
        if (!result.succeeded()) throw std::runtime_error("ffmpeg failed: " + result.standardError);
    }

    // --- Pictures -------------------------------------------------------------------------------------------

    static VImage rgb(const VImage& r, const VImage& g, const VImage& b) {
        return VImage::bandjoin(std::vector<VImage>{r, g, b});
    }

    using Colour = std::vector<double>;

    /// A colour near `base`, each channel moved by up to `spread`.
    static Colour near(const Colour& base, double spread, std::mt19937& r) {
        std::uniform_real_distribution<double> shift(-spread, spread);
        return {base[0] + shift(r), base[1] + shift(r), base[2] + shift(r)};
    }

    /// A piece of a smooth random field around 128 whose blobs are about `cell` pixels across, spread by
    /// `sigma`. Each field is drawn once (noise drawn small and enlarged), larger than any photo, and every
    /// photo takes its own piece at an offset chosen by `seed`.
    static VImage field(int width, int height, uint32_t seed, int cell, double sigma) {
        static std::mutex lock;
        static std::map<int, VImage> fields;
        constexpr int side = 2600;
        VImage whole;
        {
            const std::lock_guard<std::mutex> hold(lock);
            auto found = fields.find(cell);
            if (found == fields.end()) {
                const VImage noise = VImage::gaussnoise(side / cell + 3, side / cell + 3,
                                                        VImage::option()->set("sigma", 20.0)->set("mean", 128.0)->set("seed", cell));
                found = fields.emplace(cell, noise.resize(cell, VImage::option()->set("kernel", VIPS_KERNEL_CUBIC))
                                                 .crop(0, 0, side, side)
                                                 .cast(VIPS_FORMAT_UCHAR)
                                                 .copy_memory())
                            .first;
            }
            whole = found->second;
        }
        std::mt19937 r(seed);
        const int x = std::uniform_int_distribution<int>(0, side - width)(r);
        const int y = std::uniform_int_distribution<int>(0, side - height)(r);
        return (whole.crop(x, y, width, height) - 128) * (sigma / 20.0) + 128;
    }

    /// A flat drawing in random colours: a gradient, a few round shapes, light grain. The backdrop of greeting
    /// cards, which are made that way.
    static VImage drawing(int width, int height, uint32_t seed) {
        std::mt19937 r(seed);
        std::uniform_real_distribution<double> colour(20, 235);
        const VImage xy = VImage::xyz(width, height);
        const VImage y = xy.extract_band(1) / static_cast<double>(height);
        const VImage x = xy.extract_band(0) / static_cast<double>(width);
        std::vector<VImage> bands;
        for (int b = 0; b < 3; ++b) {
            const double top = colour(r), bottom = colour(r), side = colour(r) - 128;
            bands.push_back(y * (bottom - top) + top + x * side * 0.3);
        }
        VImage image = rgb(bands[0], bands[1], bands[2]).cast(VIPS_FORMAT_UCHAR).copy_memory();
        for (int i = 0; i < 5; ++i) {
            std::uniform_int_distribution<int> px(0, width), py(0, height), radius(height / 12, height / 4);
            image.draw_circle({colour(r), colour(r), colour(r)}, px(r), py(r), radius(r), VImage::option()->set("fill", true));
        }
        const VImage tile = VImage::gaussnoise(256, 256, VImage::option()->set("sigma", 10.0)->set("seed", static_cast<int>(seed)));
        image = image + tile.replicate(width / 256 + 1, height / 256 + 1).crop(0, 0, width, height) - 128;
        return image.cast(VIPS_FORMAT_UCHAR);
    }

    /// A photo as a phone takes one: a sky over textured ground, houses and trees, and the fine detail and
    /// sensor grain of a real photo. Smooth drawings would measure as out of focus; these are as sharp as
    /// an ordinary photo, so that only the photos made blurry on purpose count as blurry.
    static VImage scene(int width, int height, uint32_t seed) {
        std::mt19937 r(seed);
        std::uniform_real_distribution<double> unit(0, 1);
        const auto pick = [&](const std::vector<Colour>& colours) { return near(colours[r() % colours.size()], 18, r); };
        // Daylight, dusk and overcast skies over grass, earth, a street or sand.
        const Colour skyTop = pick({{70, 130, 210}, {120, 170, 230}, {230, 140, 90}, {150, 155, 165}});
        const Colour skyLow = pick({{180, 210, 240}, {240, 200, 150}, {200, 200, 205}});
        const Colour ground = pick({{70, 120, 50}, {110, 90, 60}, {120, 120, 125}, {200, 180, 140}});
        const int horizon = static_cast<int>(height * (0.3 + 0.3 * unit(r)));
        const VImage y = VImage::xyz(1, horizon).extract_band(1) / static_cast<double>(horizon);
        std::vector<VImage> skyBands;
        for (size_t b = 0; b < 3; ++b) skyBands.push_back(y * (skyLow[b] - skyTop[b]) + skyTop[b]);
        const VImage sky = VImage::bandjoin(skyBands).replicate(width, 1) + field(width, horizon, seed * 7 + 1, 96, 14) - 128;
        // The ground: coarse patches and fine grain (blades, gravel, leaves) together.
        const VImage coarse = field(width, height - horizon, seed * 7 + 2, 48, 18) - 128;
        const VImage fine = field(width, height - horizon, seed * 7 + 3, 3, 16 + 10 * unit(r)) - 128;
        const VImage land = VImage::black(width, height - horizon, VImage::option()->set("bands", 3)) + ground +
                            VImage::bandjoin(std::vector<VImage>{coarse + fine, coarse * 1.1 + fine, coarse * 0.9 + fine * 1.2});
        // Drawing needs the pixels in memory: held as bytes once.
        VImage image = sky.cast(VIPS_FORMAT_UCHAR).join(land.cast(VIPS_FORMAT_UCHAR), VIPS_DIRECTION_VERTICAL).copy_memory();
        const auto filled = [] { return VImage::option()->set("fill", true); };
        const int houses = static_cast<int>(unit(r) * 4);
        for (int i = 0; i < houses; ++i) {
            const int w = static_cast<int>(width * (0.08 + 0.15 * unit(r))), h = static_cast<int>(height * (0.15 + 0.3 * unit(r)));
            const int x = static_cast<int>(unit(r) * (width - w)), top = horizon - h + static_cast<int>(height * 0.08 * unit(r));
            // The wall with rows of windows, drawn in one go.
            const VImage at = VImage::xyz(w, h);
            const VImage across = at.extract_band(0), down = at.extract_band(1);
            const VImage windows = ((across - 12) % 30.0 < 16) & ((down - 14) % 38.0 < 20) & (across >= 12) &
                                   (across < w - 14) & (down >= 14) & (down < h - 20);
            const Colour wall = pick({{190, 170, 150}, {160, 80, 60}, {220, 220, 210}, {120, 110, 100}});
            image.draw_image(windows.ifthenelse(near({60, 70, 90}, 20, r), wall).cast(VIPS_FORMAT_UCHAR), x, top);
        }
        const int trees = 2 + static_cast<int>(unit(r) * 5);
        for (int i = 0; i < trees; ++i) {
            std::uniform_int_distribution<int> across(0, width), size(height / 14, height / 5);
            const int radius = size(r), x = across(r), top = horizon - radius - static_cast<int>(unit(r) * height * 0.15);
            image.draw_rect(near({70, 50, 35}, 10, r), x - radius / 8, top, radius / 4, horizon - top + radius / 2, filled());
            image.draw_circle(pick({{50, 100, 40}, {80, 120, 50}, {40, 80, 45}, {150, 110, 40}}), x, top, radius, filled());
        }
        // Nothing in a photo is flat: surfaces and leaves have their own grain, and the sensor adds noise (one
        // tile repeated: noise drawn for every pixel would take most of the time).
        const VImage tile =
            VImage::gaussnoise(512, 512, VImage::option()->set("sigma", 4.0)->set("seed", static_cast<int>(seed))).copy_memory();
        image = image + field(width, height, seed * 7 + 4, 4, 9) +
                tile.replicate(width / 512 + 1, height / 512 + 1).crop(0, 0, width, height) - 256;
        return image.cast(VIPS_FORMAT_UCHAR);
    }

    /// Ordinary photos, drawn on all cores (the ages and seeds are chosen first, so the home stays the same).
    void drawPhotos(const std::vector<fs::path>& files) {
        std::vector<double> ages;
        std::vector<uint32_t> seeds;
        for (const fs::path& file : files) {
            fs::create_directories(file.parent_path());
            ages.push_back(randomAge());
            seeds.push_back(seed_++);
        }
        Parallel::forEach(static_cast<int64_t>(files.size()), [&](int64_t i) {
            const auto k = static_cast<size_t>(i);
            scene(1600, 1200, seeds[k]).jpegsave(files[k].c_str(), VImage::option()->set("Q", 88));
            date(files[k], ages[k]);
        });
    }

    /// A photo as a phone's camera saves it: its EXIF says when it was taken; the file is dated when it was
    /// copied here, weeks later.
    void phonePhoto(const fs::path& file, const char* taken) {
        fs::create_directories(file.parent_path());
        VImage photo = scene(1600, 1200, seed_++).copy();
        photo.set("exif-ifd0-Make", "Apple");
        photo.set("exif-ifd2-DateTimeOriginal", taken);
        photo.jpegsave(file.c_str(), VImage::option()->set("Q", 88));
        date(file, 20 * day);
    }

    /// The same scene three times: as taken, saved again smaller, cropped and a little brighter, and smaller
    /// still; named by `nameOf(0..2)`, in `folder`.
    template <typename NameOf>
    void lookAlikes(const fs::path& folder, int group, NameOf nameOf) {
        const VImage original = scene(2000, 1500, 1000 + static_cast<uint32_t>(group));
        fs::create_directories(folder);
        const fs::path first = folder / nameOf(0);
        original.jpegsave(first.c_str(), VImage::option()->set("Q", 92));
        date(first, 40 * day + group * day);
        const VImage smaller = original.resize(0.6).crop(20, 12, 1160, 876) * 1.05;
        const fs::path second = folder / nameOf(1);
        smaller.cast(VIPS_FORMAT_UCHAR).jpegsave(second.c_str(), VImage::option()->set("Q", 70));
        date(second, 40 * day + group * day - 60);
        const fs::path third = folder / nameOf(2);
        original.resize(0.4).jpegsave(third.c_str(), VImage::option()->set("Q", 60));
        date(third, 40 * day + group * day - 120);
    }

    /// Dark text in the DejaVu font, laid out across `width`.
    static VImage textMask(const std::string& markup, int width, int points, const char* align = "centre") {
        return VImage::text(markup.c_str(), VImage::option()
                                               ->set("font", ("DejaVu Sans " + std::to_string(points)).c_str())
                                               ->set("width", width)
                                               ->set("dpi", 72)
                                               ->set("align", std::string(align) == "centre" ? VIPS_ALIGN_CENTRE : VIPS_ALIGN_LOW));
    }

    /// Text (dark) placed on a background at (x, y).
    static VImage withText(const VImage& background, const VImage& mask, int x, int y, std::vector<double> ink) {
        const VImage placed = mask.embed(x, y, background.width(), background.height());
        return placed.ifthenelse(ink, background, VImage::option()->set("blend", true));
    }

    fs::path greeting(const fs::path& file, const std::string& words, size_t seed) {
        fs::create_directories(file.parent_path());
        VImage card = drawing(1080, 1080, 500 + static_cast<uint32_t>(seed)) * 0.35 + 160;
        std::string markup = "<b>" + words + "</b>";
        const VImage mask = textMask(markup, 900, 110);
        card = withText(card.cast(VIPS_FORMAT_UCHAR), mask, 90, (1080 - mask.height()) / 2, {120, 20, 40});
        card.jpegsave(file.c_str(), VImage::option()->set("Q", 85));
        date(file, randomAge());
        return file;
    }

    void textForward(const fs::path& file, int seed) {
        static const char* texts[] = {
            "IMPORTANT MESSAGE PLEASE READ. From Monday all banks will close early because of the new rules. "
            "Share this with everyone you know before it is too late. Forwarded as received.",
            "Doctors say that drinking warm water with lemon every morning cures almost everything. My cousin who "
            "is a nurse confirmed it. Please forward to all your groups.",
            "Tomorrow there will be a solar storm and phones must be switched off between midnight and three in "
            "the morning. This was on the news. Tell your family.",
        };
        fs::create_directories(file.parent_path());
        const VImage page = VImage::black(1000, 1300) + 250;
        const VImage mask = textMask(texts[seed % 3], 880, 38, "left");
        withText(rgb(page, page, page).cast(VIPS_FORMAT_UCHAR), mask, 60, 80, {20, 20, 20})
            .jpegsave(file.c_str(), VImage::option()->set("Q", 80));
        date(file, randomAge());
    }

    void screenshot(const fs::path& file, int seed) {
        fs::create_directories(file.parent_path());
        VImage screen = rgb(VImage::black(1080, 2340) + 245, VImage::black(1080, 2340) + 245,
                            VImage::black(1080, 2340) + 248);
        screen = screen.cast(VIPS_FORMAT_UCHAR);
        screen.draw_rect({30, 130, 90}, 0, 0, 1080, 180, VImage::option()->set("fill", true));
        const std::string lines =
            "09:41\n\nOrder confirmed! Your parcel number " + std::to_string(48213 + seed) +
            " will arrive on Thursday between 10:00 and 14:00.\n\nTrack your delivery in the app. Reply STOP to "
            "unsubscribe from these messages.";
        screen = withText(screen, textMask(lines, 980, 60, "left"), 50, 260, {25, 25, 25});
        screen.pngsave(file.c_str());
        date(file, randomAge());
    }

    void sticker(const fs::path& file, int seed) {
        fs::create_directories(file.parent_path());
        const int side = 512;
        VImage art = VImage::black(side, side, VImage::option()->set("bands", 4));
        std::mt19937 r(static_cast<uint32_t>(seed) + 77);
        std::uniform_real_distribution<double> c(40, 250);
        art.draw_circle({c(r), c(r), c(r), 255}, side / 2, side / 2, side / 2 - 20, VImage::option()->set("fill", true));
        art.draw_circle({20, 20, 20, 255}, side / 2 - 80, side / 2 - 60, 30, VImage::option()->set("fill", true));
        art.draw_circle({20, 20, 20, 255}, side / 2 + 80, side / 2 - 60, 30, VImage::option()->set("fill", true));
        art.draw_rect({20, 20, 20, 255}, side / 2 - 110, side / 2 + 80, 220, 30, VImage::option()->set("fill", true));
        art.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .webpsave(file.c_str(), VImage::option()->set("Q", 80));
        date(file, randomAge());
    }

    void blurry(const fs::path& file) {
        fs::create_directories(file.parent_path());
        scene(1600, 1200, seed_++).gaussblur(14).cast(VIPS_FORMAT_UCHAR).jpegsave(file.c_str(), VImage::option()->set("Q", 85));
        date(file, randomAge());
    }

    void dark(const fs::path& file) {
        fs::create_directories(file.parent_path());
        (scene(1600, 1200, seed_++) * 0.07).cast(VIPS_FORMAT_UCHAR).jpegsave(file.c_str(), VImage::option()->set("Q", 85));
        date(file, randomAge());
    }

    // --- Sound, video, documents ----------------------------------------------------------------------------

    void voiceNote(const fs::path& file, int seed) {
        fs::create_directories(file.parent_path());
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(220 + 40 * seed) + ":duration=" + std::to_string(4 + seed % 9),
                "-c:a", "libopus", "-b:a", "24k", file.string()});
        date(file, randomAge());
    }

    /// A short clip, or a large one (tens of megabytes) from years ago.
    fs::path video(const fs::path& file, int seed, bool large, int largeSeconds = 0) {
        fs::create_directories(file.parent_path());
        if (large) {
            // Noise makes the encoder spend bits: a big file in little time.
            const std::string seconds = std::to_string(largeSeconds > 0 ? largeSeconds : 8 + 2 * seed);
            ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=" + seconds, "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=" + seconds, "-vf", "noise=alls=60:allf=t", "-c:v", "mpeg4", "-q:v",
                    "4", "-c:a", "aac", "-shortest", file.string()});
            date(file, (400 + 200 * seed) * day);
        } else {
            ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=" + std::to_string(3 + seed % 5), "-f",
                    "lavfi", "-i", "sine=frequency=330:duration=" + std::to_string(3 + seed % 5), "-c:v", "libx264",
                    "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", file.string()});
            date(file, randomAge());
        }
        return file;
    }

    /// A small valid PDF of one page; `padding` bytes of incompressible data make a large one.
    void document(const fs::path& file, int seed, int64_t padding = 0) {
        const std::string text = "(" + file.stem().string().substr(0, 40) + ")";
        std::string content = "BT /F1 24 Tf 72 720 Td " + text + " Tj ET";
        std::string body = "%PDF-1.4\n";
        std::vector<size_t> offsets;
        const auto object = [&](const std::string& value) {
            offsets.push_back(body.size());
            body += std::to_string(offsets.size()) + " 0 obj\n" + value + "\nendobj\n";
        };
        object("<< /Type /Catalog /Pages 2 0 R >>");
        object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>");
        object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
        object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        if (padding > 0) {
            std::string blob(static_cast<size_t>(padding), '\0');
            std::mt19937_64 r(static_cast<uint64_t>(seed));
            for (size_t i = 0; i + 8 <= blob.size(); i += 8) {
                const uint64_t v = r();
                std::memcpy(&blob[i], &v, 8);
            }
            object("<< /Length " + std::to_string(blob.size()) + " >>\nstream\n" + blob + "\nendstream");
        }
        const size_t xref = body.size();
        body += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
        for (const size_t offset : offsets) {
            char line[32];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
            body += line;
        }
        body += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
                std::to_string(xref) + "\n%%EOF\n";
        write(file, body, padding > 0 ? 900 * day : randomAge());
    }

    /// WhatsApp's chat table as the chat names reader expects it.
    static void writeChatDatabase(const fs::path& file, const std::vector<Chat>& chats) {
        fs::create_directories(file.parent_path());
        fs::remove(file);
        sqlite3* db = nullptr;
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create " + file.string());
        sqlite3_exec(db, "CREATE TABLE ZWACHATSESSION (Z_PK INTEGER PRIMARY KEY, ZCONTACTJID VARCHAR, ZPARTNERNAME VARCHAR)",
                     nullptr, nullptr, nullptr);
        for (const Chat& chat : chats) {
            if (chat.name.empty()) continue;
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO ZWACHATSESSION (ZCONTACTJID, ZPARTNERNAME) VALUES (?, ?)", -1, &statement, nullptr);
            sqlite3_bind_text(statement, 1, chat.jid.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(statement, 2, chat.name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(statement);
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
    }

    fs::path home_;
    std::mt19937 random_;
    uint32_t seed_ = 1;
    std::atomic<int> files_ = 0;
};

int run(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: tidlow-bench make-sample-home DIR\n");
        return 2;
    }
    // libvips as the program sets it up, before the first picture is drawn (on many threads at once).
    if (!ImageIO::setUpImageLibrary()) {
        std::fprintf(stderr, "make-sample-home: the media module cannot be loaded\n");
        return 1;
    }
    try {
        SampleHome home(args[0]);
        home.make();
        std::printf("sample home with %d files in %s\n", home.files(), args[0].c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-sample-home: %s\n", error.what());
        return 1;
    }
    return 0;
}

const BenchCommand command("make-sample-home",
                           "make-sample-home DIR   a home with WhatsApp's media folders, a backup and a Pictures library",
                           run);

} // namespace
} // namespace tidlow::bench
