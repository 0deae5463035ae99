// The thumbnail store, the pictures of the model's entries and the model's preview operation, over real files
// drawn by the test (photos with an orientation tag, a movie made by FFmpeg, a PDF written by Qt) and the real
// renderer, watched through a renderer that counts its calls and notes their threads.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QColor>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QThread>
#include <gtest/gtest.h>

#include "Log.h"
#include "desktop/EntryThumbnail.h"
#include "desktop/FileThumbnailRenderer.h"
#include "desktop/ThumbnailStore.h"
#include "model/AppModel.h"
#include "support/ModelTestSupport.h"
#include "support/ScriptedPhotosSource.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"

using namespace tidlow;
using namespace tidlow::test;
namespace fs = std::filesystem;

namespace {

/// The real renderer, counting its calls and noting whether any ran on the main thread.
class WatchedRenderer : public ThumbnailRenderer {
public:
    // Counts the request and notes its thread before handing it to the real renderer, so a test
    // can tell how many renders a load cost and whether any ran on the main thread.
    std::optional<QImage> render(const fs::path& file, int pixelSide) const override {
        calls.fetch_add(1);
        // mainThread is taken when the renderer is built, which the fixture does on the test's
        // thread, so any render done there sets the flag that TearDown checks.
        if (QThread::currentThread() == mainThread) ranOnMainThread = true;
        return real.render(file, pixelSide);
    }
    FileThumbnailRenderer real;
    QThread* mainThread = QThread::currentThread();
    // Atomic and mutable because render is const, runs on the store's worker threads, and the
    // counts are read from the test's thread.
    mutable std::atomic<int> calls = 0;
    mutable std::atomic<bool> ranOnMainThread = false;
};

class ThumbnailStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    // Shared with the store, which keeps it as its renderer until TearDown sets another.
    std::shared_ptr<WatchedRenderer> renderer = std::make_shared<WatchedRenderer>();

    // The store is one object for the whole process, so each test starts from an empty cache with
    // its own counting renderer; pictures kept by an earlier test would otherwise skip the
    // renderer and upset the call counts.
    void SetUp() override {
        ThumbnailStore::shared().clear();
        ThumbnailStore::shared().setRenderer(renderer);
    }
    // A fresh file renderer goes in before the cache is cleared, so the store stops using this
    // test's counting renderer once the test ends.
    void TearDown() override {
        EXPECT_FALSE(renderer->ranOnMainThread) << "a picture was made on the main thread";
        ThumbnailStore::shared().setRenderer(std::make_shared<FileThumbnailRenderer>());
        ThumbnailStore::shared().clear();
    }

    // Waits until the store's task finishes; the side is in screen points, which the store turns
    // into pixels by the screen scale.
    static std::optional<QImage> load(const fs::path& file, double side) {
        return await(ThumbnailStore::shared().loadFile(file, side));
    }
};

// qGray mixes red, green and blue into 0 to 255, so a reading below 100 counts as dark and one
// above 150 as bright, whatever the JPEG noise.
int brightness(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); }

// Blackens a square from the page's origin, so the first page's rendered picture is dark in its
// top-left corner; the painter finishes the file when it goes out of scope at the end of the
// function.
void writePdf(const fs::path& file) {
    QPdfWriter writer(QString::fromStdString(file.string()));
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    painter.fillRect(QRect(0, 0, 2000, 2000), Qt::black);
    painter.drawText(QPointF(100, 3000), QStringLiteral("Minutes of the meeting"));
}

} // namespace

// A key is the path, or "photo:" and the identifier, then "#" and the side with at least one
// decimal: 40 gives "#40.0", 40.5 gives "#40.5" and 0.1 gives "#0.1".
TEST(ThumbnailKeys, AreThePathOrIdentifierAndTheSideWithAFraction) {
    struct Case {
        const char* name;
        QString key;
        const char* expected;
    };
    const Case cases[] = {
        {"whole side keeps .0", ThumbnailStore::fileKey("/media/Chat/IMG-1.jpg", 40), "/media/Chat/IMG-1.jpg#40.0"},
        {"fraction as written", ThumbnailStore::fileKey("/media/a b.mp4", 40.5), "/media/a b.mp4#40.5"},
        {"shortest decimal", ThumbnailStore::fileKey("/x", 0.1), "/x#0.1"},
        {"library item", ThumbnailStore::photoKey("AB12-CD/L0/001", 40), "photo:AB12-CD/L0/001#40.0"},
        {"library item, large side", ThumbnailStore::photoKey("id", 120), "photo:id#120.0"},
    };
    // The case's name goes into the failure message, so a mismatch shows which rule of the key
    // broke.
    for (const Case& c : cases) EXPECT_EQ(c.key.toStdString(), c.expected) << c.name;
}

TEST_F(ThumbnailStoreTest, PhotoIsUprightAndCoversTheSquareAtTheScreensScale) {
    // Stored dark on the left and bright on the right; orientation 6 turns it a quarter to the right, so the
    // upright picture is dark at the top and bright at the bottom.
    const fs::path photo = dir / "turned.jpg";
    drawPhoto(photo, {.width = 800, .height = 400, .orientation = 6});
    const auto image = load(photo, 40);
    ASSERT_TRUE(image);
    // The square's side in device pixels: 40 points at a screen scale of 2 gives 80, and the cast
    // drops any fraction of the product.
    const int pixels = static_cast<int>(40 * ThumbnailStore::screenScale());
    EXPECT_EQ(image->width(), pixels);
    EXPECT_EQ(image->height(), pixels);
    // Reads the middle column two pixels in from the top and the bottom edge, away from the border
    // where scaling blends colours.
    EXPECT_LT(brightness(*image, pixels / 2, 2), 100);
    EXPECT_GT(brightness(*image, pixels / 2, pixels - 3), 150);
}

TEST_F(ThumbnailStoreTest, VideoAndPdfGetPicturesOtherKindsNone) {
    const fs::path movie = dir / "clip.mp4";
    makeMovie(movie, {.width = 320, .height = 240, .seconds = 1, .audio = false});
    const fs::path pdf = dir / "minutes.pdf";
    writePdf(pdf);
    const fs::path voice = dir.write("voice.opus", "not really sound");

    const auto moviePicture = load(movie, 40);
    ASSERT_TRUE(moviePicture);
    // Only the shorter side is bounded below, at the side asked for; the 4:3 frame may be wider
    // than that.
    EXPECT_GE(std::min(moviePicture->width(), moviePicture->height()), 40);
    const auto pdfPicture = load(pdf, 40);
    ASSERT_TRUE(pdfPicture);
    // One pixel below the side asked for is allowed for the page's picture.
    EXPECT_GE(std::min(pdfPicture->width(), pdfPicture->height()), 39);
    EXPECT_LT(brightness(*pdfPicture, 2, 2), 60) << "the page's black corner";
    // Bytes that are no sound give no picture at all, so the load yields nothing.
    EXPECT_FALSE(load(voice, 40));
}

TEST_F(ThumbnailStoreTest, KeptPictureCostsNoRequestAndEachSideIsKeptApart) {
    const fs::path photo = dir / "photo.png";
    drawPhoto(photo, {.width = 300, .height = 200});
    ASSERT_TRUE(load(photo, 40));
    ASSERT_TRUE(load(photo, 40));
    // The second load came from the cache, so the renderer still has only one call.
    EXPECT_EQ(renderer->calls, 1);
    EXPECT_TRUE(ThumbnailStore::shared().cached(ThumbnailStore::fileKey(photo, 40)));

    // The same file at another side is another key, so it is rendered again and both pictures are
    // kept.
    ASSERT_TRUE(load(photo, 64));
    EXPECT_EQ(renderer->calls, 2);
    EXPECT_EQ(ThumbnailStore::shared().count(), 2);
}

TEST_F(ThumbnailStoreTest, FileThatCannotBeRenderedIsTriedAgainNextTime) {
    const fs::path photo = dir.write("broken.jpg", "these bytes are no JPEG");
    EXPECT_FALSE(load(photo, 40));
    // A failed render is not kept, so the same key goes to the renderer again on the next load.
    EXPECT_FALSE(ThumbnailStore::shared().cached(ThumbnailStore::fileKey(photo, 40)));
    EXPECT_FALSE(load(photo, 40));
    EXPECT_EQ(renderer->calls, 2);

    // Overwrites the broken file with a real picture; the next load renders it, since no failure
    // was remembered.
    drawPhoto(photo, {.width = 120, .height = 90});
    EXPECT_TRUE(load(photo, 40));
    EXPECT_EQ(renderer->calls, 3);
}

TEST_F(ThumbnailStoreTest, ADamagedPdfIsLoggedAtDebugLevelNotPrinted) {
    const fs::path pdf = dir.write("damaged.pdf", "these bytes are no PDF");
    std::vector<LogLine> lines;
    std::mutex linesLock;
    // setLogSink returns the sink it replaces, which is put back below so later tests log as
    // before; the lock guards lines because the sink may be called from other threads.
    const LogSink previous = setLogSink([&](const LogLine& line) {
        std::lock_guard guard(linesLock);
        lines.push_back(line);
    });
    // Captures stderr around the render, so any message the PDF library prints on its own shows up
    // in printed.
    testing::internal::CaptureStderr();
    // Calls the renderer directly, not through the store, so the whole render happens inside the
    // capture.
    const std::optional<QImage> picture = FileThumbnailRenderer().render(pdf, 40);
    const std::string printed = testing::internal::GetCapturedStderr();
    setLogSink(previous);

    EXPECT_FALSE(picture);
    EXPECT_EQ(printed.find("PDF file"), std::string::npos) << printed;
    std::lock_guard guard(linesLock);
    // The first line of the thumbnails category that mentions PDF; this local name hides the
    // fixture's renderer within this test.
    const auto renderer = std::find_if(lines.begin(), lines.end(), [](const LogLine& line) {
        return line.category == "thumbnails" && line.message.find("PDF") != std::string::npos;
    });
    ASSERT_NE(renderer, lines.end());
    EXPECT_EQ(renderer->level, LogLevel::debug);
}

/// A picture of one colour for any file: the cache's bound does not depend on how pictures are made.
class PlainRenderer : public ThumbnailRenderer {
public:
    // Ignores the file and the side: every load succeeds with a 2 by 2 gray picture, so only the
    // store's limit is under test.
    std::optional<QImage> render(const fs::path&, int) const override {
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(Qt::gray);
        return image;
    }
};

TEST_F(ThumbnailStoreTest, KeepsAtMostTwoThousandPictures) {
    ThumbnailStore::shared().setRenderer(std::make_shared<PlainRenderer>());
    const fs::path photo = dir / "any.png";
    // One task for all the loads, one after another, so that the oldest picture is known.
    const int made = await([](fs::path photo) -> QCoro::Task<int> {
        int count = 0;
        for (int i = 0; i < ThumbnailStore::capacity + 5; ++i)
            if (co_await ThumbnailStore::shared().loadFile(photo, 10 + i)) ++count;
        co_return count;
    }(photo));
    // Every load returned a picture, including those pushed out later.
    ASSERT_EQ(made, ThumbnailStore::capacity + 5);
    EXPECT_EQ(ThumbnailStore::shared().count(), ThumbnailStore::capacity);
    // Side 10 was the first key added, so pictures leave in the order they came in, while the last
    // one, side 10 + capacity + 4, is kept.
    EXPECT_FALSE(ThumbnailStore::shared().cached(ThumbnailStore::fileKey(photo, 10))) << "the oldest went first";
    EXPECT_TRUE(ThumbnailStore::shared().cached(ThumbnailStore::fileKey(photo, 10 + ThumbnailStore::capacity + 4)));
}

TEST_F(ThumbnailStoreTest, ModelAsksTheFileOrTheLibraryAndNothingForOtherEntries) {
    dir.write("Chats/Family/voice.opus", "opus");
    drawPhoto(dir / "Chats/Family/photo.jpg", {.width = 200, .height = 150});
    auto library = std::make_shared<ScriptedPhotosSource>();
    AppModel model(nullptr, library);
    model.setSource(Source::folder(dir / "Chats"));
    await(model.scan());
    ASSERT_EQ(model.phase(), Phase::ready()) << describe(model.phase());

    Entry photo;
    // Picks the scanned photo by its name; its id stays empty if the scan did not list it, which
    // the assertion below catches.
    for (const Entry& entry : model.allEntries())
        if (entry.name == "photo.jpg") photo = entry;
    ASSERT_FALSE(photo.id.empty());
    EXPECT_TRUE(await(entryThumbnail(model, photo, 40)));

    // An entry that this scan does not list (a rescan removed it) gets no picture and no request.
    Entry gone = photo;
    gone.id = (dir / "Chats/Family/gone.jpg").string();
    const int before = renderer->calls;
    EXPECT_FALSE(await(entryThumbnail(model, gone, 40)));
    EXPECT_EQ(renderer->calls, before);
    EXPECT_TRUE(library->thumbnailCalls.empty());

    // Library items are asked of the Photos source at twice the side, and only pictures are kept.
    library->items = {PhotoItem{"item-1", "IMG-1.jpg", 10, MediaKind::image, {}},
                      PhotoItem{"item-2", "IMG-2.jpg", 10, MediaKind::image, {}}};
    std::vector<uint8_t> red;
    // 80 by 80 pixels at three bytes each (red, green, blue) makes the 19200 bytes
    // Picture::fromPixels is given.
    for (int i = 0; i < 80 * 80; ++i) red.insert(red.end(), {255, 0, 0});
    // Only item-1 has a picture in the scripted source, so every request for item-2 fails.
    library->thumbnails.insert_or_assign("item-1", Picture::fromPixels(80, 80, 3, red));
    model.setSource(Source::photos());
    await(model.scan());
    ASSERT_EQ(model.phase(), Phase::ready()) << describe(model.phase());
    const Entry item1 = Entry::fromPhotoItem(library->items[0]);
    const Entry item2 = Entry::fromPhotoItem(library->items[1]);
    EXPECT_TRUE(await(entryThumbnail(model, item1, 40)));
    EXPECT_TRUE(await(entryThumbnail(model, item1, 40)));
    EXPECT_FALSE(await(entryThumbnail(model, item2, 40)));
    EXPECT_FALSE(await(entryThumbnail(model, item2, 40)));
    // Side 40 is asked of the library as 80.0; item-1 is asked once because its second load comes
    // from the store, while item-2 is asked twice because its failure was not kept.
    EXPECT_EQ(library->thumbnailCalls, (std::vector<std::pair<std::string, double>>{
                                           {"item-1", 80.0}, {"item-2", 80.0}, {"item-2", 80.0}}));
    EXPECT_TRUE(ThumbnailStore::shared().cached(ThumbnailStore::photoKey("item-1", 40)));
    const std::optional<QImage> kept = cachedEntryThumbnail(model, item1, 40);
    ASSERT_TRUE(kept) << "the library's picture is kept as a Qt image";
    // The library's picture is kept at its own 80 by 80 size, not scaled to the side.
    EXPECT_EQ(kept->size(), QSize(80, 80));
    EXPECT_EQ(kept->pixelColor(40, 40), QColor(Qt::red));
    EXPECT_FALSE(cachedEntryThumbnail(model, item2, 40));
}

TEST_F(ThumbnailStoreTest, PreviewShowsTheFileOrTheLibrarysCopyOnlyWhenThereIsOne) {
    // The bytes need not be a real PDF: the preview for a folder entry is the file's own path.
    const fs::path file = dir.write("Chats/Family/doc.pdf", "pdf");
    auto library = std::make_shared<ScriptedPhotosSource>();
    AppModel model(nullptr, library);
    model.setSource(Source::folder(dir / "Chats"));
    await(model.scan());
    ASSERT_EQ(model.allEntries().size(), 1u);

    await(model.preview(model.allEntries()[0]));
    EXPECT_EQ(model.previewURL(), file);
    // Cleared, so a later preview that fails shows up as an unset URL.
    model.setPreviewURL(std::nullopt);

    library->items = {PhotoItem{"item-1", "IMG-1.jpg", 10, MediaKind::image, {}},
                      PhotoItem{"item-2", "IMG-2.jpg", 10, MediaKind::image, {}}};
    // Only item-1 has an exported file, so the export of item-2 fails.
    library->previewFiles["item-1"] = dir / "preview/IMG-1.jpg";
    model.setSource(Source::photos());
    await(model.scan());
    await(model.preview(Entry::fromPhotoItem(library->items[1])));
    EXPECT_EQ(model.previewURL(), std::nullopt) << "a failed export changes nothing";
    await(model.preview(Entry::fromPhotoItem(library->items[0])));
    EXPECT_EQ(model.previewURL(), dir / "preview/IMG-1.jpg");
}
