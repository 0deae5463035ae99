// tidlow-bench make-sample-home DIR: a home folder to try the application on, as a Mac home copied to this
// computer would hold it: WhatsApp's and WhatsApp Business's media folders, one sub-folder per chat, with
// each app's chat database naming the chats; an exported chat backup under Documents; and an empty Pictures
// folder. The media is drawn here (libvips) and encoded by FFmpeg: ordinary photos, exact copies forwarded
// between chats, photos that look alike, greetings, text forwards, phone screenshots, stickers, blurry and
// dark photos, videos (some large), voice notes and documents, dated over the past three years. The same
// folder always gets the same home.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <sys/stat.h>
#include <vips/vips8>

#include "BenchCommand.h"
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
        fs::create_directories(home_ / "Pictures");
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
        for (int i = 0; i < 6; ++i) lookAlikes(folders[static_cast<size_t>(i) % 3], i);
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

    /// A photo-like scene: a sky and ground in random colours, a few round shapes, grain.
    static VImage scene(int width, int height, uint32_t seed) {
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
        // Drawing needs the pixels in memory: held as bytes once, not as doubles for every shape.
        VImage image = rgb(bands[0], bands[1], bands[2]).cast(VIPS_FORMAT_UCHAR).copy_memory();
        for (int i = 0; i < 5; ++i) {
            std::uniform_int_distribution<int> px(0, width), py(0, height), radius(height / 12, height / 4);
            image.draw_circle({colour(r), colour(r), colour(r)}, px(r), py(r), radius(r), VImage::option()->set("fill", true));
        }
        // Grain from one small tile of noise repeated: noise drawn for every pixel would take most of the time.
        const VImage tile = VImage::gaussnoise(256, 256, VImage::option()->set("sigma", 10.0)->set("seed", static_cast<int>(seed)));
        image = image + tile.replicate(width / 256 + 1, height / 256 + 1).crop(0, 0, width, height) - 128;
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

    void lookAlikes(const fs::path& folder, int group) {
        const VImage original = scene(2000, 1500, 1000 + static_cast<uint32_t>(group));
        const fs::path first = folder / name("IMG-burst", static_cast<size_t>(group), 0, "jpg");
        fs::create_directories(folder);
        original.jpegsave(first.c_str(), VImage::option()->set("Q", 92));
        date(first, 40 * day + group * day);
        const VImage smaller = original.resize(0.6).crop(20, 12, 1160, 876) * 1.05;
        const fs::path second = folder / name("IMG-burst", static_cast<size_t>(group), 1, "jpg");
        smaller.cast(VIPS_FORMAT_UCHAR).jpegsave(second.c_str(), VImage::option()->set("Q", 70));
        date(second, 40 * day + group * day - 60);
        const fs::path third = folder / name("IMG-burst", static_cast<size_t>(group), 2, "jpg");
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
        VImage card = scene(1080, 1080, 500 + static_cast<uint32_t>(seed)) * 0.35 + 160;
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
        screen = withText(screen, textMask(lines, 980, 44, "left"), 50, 260, {25, 25, 25});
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
    fs::path video(const fs::path& file, int seed, bool large) {
        fs::create_directories(file.parent_path());
        if (large) {
            // Noise makes the encoder spend bits: a big file in little time.
            const std::string seconds = std::to_string(8 + 2 * seed);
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
    if (VIPS_INIT("tidlow-bench")) return 1;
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
                           "make-sample-home DIR   a home with WhatsApp's media folders, a backup and an empty Pictures folder",
                           run);

} // namespace
} // namespace tidlow::bench
