// The model's clutter and look-alike analyses: on real folders of photos drawn by the test (real measurement,
// real feature prints, the real analysis cache in the test's home), the progress function, and the moments
// that the views rely on: running, cancelled, finished, a scan arriving, both analyses at once. The Photos
// library cannot run here, so its branches run against a library held in memory whose analyses wait at gates
// that the test opens.
#include "support/Pictures.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QFuture>
#include <QMetaObject>
#include <QPromise>
#include <QCoro/QCoroFuture>
#include <gtest/gtest.h>

#include "Log.h"
#include "Parallel.h"
#include "model/AnalysisCache.h"
#include "model/AppModel.h"
#include "photos/PhotosSource.h"
#include "photos/PhotosSourceError.h"
#include "support/ModelTestSupport.h"
#include "support/TempDir.h"

using namespace tidlow;
using namespace tidlow::test;
namespace fs = std::filesystem;
using vips::VImage;

namespace {

// Pictures.

/// A picture with the look of a photograph: smooth fields of colour with a few hard-edged boxes and some grain,
/// all placed by `seed`.
VImage scenePicture(int seed, int width, int height) {
    startVips();
    std::vector<VImage> bands;
    for (int k = 0; k < 3; ++k)
        bands.push_back(VImage::gaussnoise(8, 6, VImage::option()->set("sigma", 70.0)->set("mean", 128.0)->set("seed", seed * 3 + k))
                            .resize(width / 8.0, VImage::option()->set("vscale", height / 6.0)));
    VImage picture = VImage::bandjoin(bands)
                         .cast(VIPS_FORMAT_UCHAR)
                         .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                         .copy_memory();
    std::mt19937 random(static_cast<unsigned>(seed));
    for (int i = 0; i < 6; ++i) {
        const std::vector<double> ink = {double(random() % 256), double(random() % 256), double(random() % 256)};
        const int w = width / 8 + static_cast<int>(random() % static_cast<unsigned>(width / 4));
        const int h = height / 8 + static_cast<int>(random() % static_cast<unsigned>(height / 4));
        picture.draw_rect(ink, static_cast<int>(random() % static_cast<unsigned>(width - w)),
                          static_cast<int>(random() % static_cast<unsigned>(height - h)), w, h,
                          VImage::option()->set("fill", true));
    }
    // The grain of a camera, so that the picture is sharp.
    const VImage grain = VImage::gaussnoise(width, height, VImage::option()->set("sigma", 12.0)->set("mean", 0.0)->set("seed", seed));
    return (picture + grain).cast(VIPS_FORMAT_UCHAR).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

/// A phone screenshot of a chat: a tall picture full of lines of text.
VImage screenshotPicture() {
    std::string chat;
    for (int i = 1; i <= 12; ++i) chat += "Message " + std::to_string(i) + ": see you at the station.\n";
    return textPicture(585, 1266, chat, 30);
}

void savePicture(const VImage& picture, const fs::path& file) {
    fs::create_directories(file.parent_path());
    if (file.extension() == ".webp") {
        picture.webpsave(file.c_str());
    } else {
        saveJpeg(picture, file);
    }
}

/// The picture scaled by `factor` and saved again as a JPEG of lower quality, as a phone forwards a photo.
void saveRescaled(const fs::path& original, double factor, const fs::path& file) {
    VImage::new_from_file(original.c_str())
        .resize(factor)
        .jpegsave(file.c_str(), VImage::option()->set("Q", 60));
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// Replaces the file's bytes by others of the same length, keeping its modification time: to the cache it is
/// the same photo, but whoever opens it finds no picture.
void spoil(const fs::path& file) {
    const auto size = fs::file_size(file);
    const auto modified = fs::last_write_time(file);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(size, 'x');
    fs::last_write_time(file, modified);
}

// Watching the model.

/// Every value assigned to `analysisProgress`, in order, while it lives.
class ProgressRecorder {
public:
    explicit ProgressRecorder(AppModel& model) {
        QObject::connect(&model, &AppModel::analysisProgressChanged, &context_,
                         [this, &model] { values.push_back(model.analysisProgress()); });
    }
    std::vector<std::optional<AnalysisProgress>> values;

private:
    QObject context_;
};

/// Collects the log lines of one category written while it lives.
class LogCapture {
public:
    explicit LogCapture(std::string category) : category_(std::move(category)) {
        previous_ = setLogSink([this](const LogLine& line) {
            std::lock_guard guard(lock_);
            if (line.category == category_) messages_.push_back(line.message);
        });
    }
    ~LogCapture() { setLogSink(previous_); }
    std::vector<std::string> messages() const {
        std::lock_guard guard(lock_);
        return messages_;
    }

private:
    std::string category_;
    LogSink previous_;
    mutable std::mutex lock_;
    std::vector<std::string> messages_;
};

/// Runs the main thread's event loop until every job posted to it so far has run.
void deliverPostedJobs() {
    bool delivered = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&delivered] { delivered = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return delivered; }));
}

std::vector<std::string> idsOf(const std::vector<Entry>& entries) {
    std::vector<std::string> ids;
    for (const Entry& entry : entries) ids.push_back(entry.id);
    return ids;
}

/// The clutter sections as (kind, ids) pairs.
std::vector<std::pair<ClutterKind, std::vector<std::string>>> kindsAndIds(const std::vector<ClutterSection>& sections) {
    std::vector<std::pair<ClutterKind, std::vector<std::string>>> out;
    for (const ClutterSection& section : sections) out.emplace_back(section.kind, idsOf(section.entries));
    return out;
}

/// The look-alike sections as id lists, the best first.
std::vector<std::vector<std::string>> groupIds(const std::vector<SimilarSection>& sections) {
    std::vector<std::vector<std::string>> out;
    for (const SimilarSection& section : sections) {
        std::vector<std::string>& ids = out.emplace_back(1, section.best.id);
        for (const Entry& other : section.others) ids.push_back(other.id);
    }
    return out;
}

/// Every entry of the sections is the element of `allEntries` with its id.
void expectCopiesOfAllEntries(const AppModel& model, const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        const auto found = std::find_if(model.allEntries().begin(), model.allEntries().end(),
                                        [&](const Entry& e) { return e.id == entry.id; });
        ASSERT_NE(found, model.allEntries().end()) << entry.id;
        EXPECT_EQ(*found, entry);
    }
}

/// The cache keys of the scanned files with these paths.
std::vector<std::string> cacheKeysOf(const AppModel& model, const std::vector<std::string>& ids) {
    std::vector<std::string> keys;
    for (const std::string& id : ids) keys.push_back(model.files().at(id).cacheKey());
    return keys;
}

/// Sets the number of measuring threads while it lives.
class WorkerCount {
public:
    explicit WorkerCount(int count) : previous_(Parallel::workerCount()) { Parallel::setWorkerCount(count); }
    ~WorkerCount() { Parallel::setWorkerCount(previous_); }

private:
    int previous_;
};

/// A folder of chat photos: for every clutter kind the analysis can find in files, photos that are none,
/// a look-alike pair (a photo and its smaller, rougher copy), a second pair of which one photo is deleted after
/// the scan, a file that is no picture, and a video.
class AnalysisTest : public ::testing::Test {
protected:
    TempDir dir;

    fs::path folder() const { return dir / "Backup"; }
    /// The id under which the scan lists a file of the folder.
    std::string idOf(const std::string& relative) const { return (fs::canonical(folder()) / relative).string(); }

    void makeChatPhotos() {
        savePicture(uniformPicture(1200, 900, 8), folder() / "chat/dark-big.jpg");
        savePicture(uniformPicture(300, 200, 8), folder() / "chat/dark-small.jpg");
        // Flat pictures look alike; this one has another shape than the dark ones, so it is never compared with them.
        savePicture(uniformPicture(640, 360, 128), folder() / "chat/grey.jpg");
        savePicture(scenePicture(7, 320, 320), folder() / "chat/sticker.webp");
        savePicture(screenshotPicture(), folder() / "chat/screenshot.jpg");
        savePicture(scenePicture(1, 800, 600), folder() / "chat/photo.jpg");
        saveRescaled(folder() / "chat/photo.jpg", 0.5, folder() / "chat/photo-forwarded.jpg");
        savePicture(scenePicture(2, 800, 600), folder() / "chat/other.jpg");
        savePicture(scenePicture(3, 800, 600), folder() / "chat/beach.jpg");
        saveRescaled(folder() / "chat/beach.jpg", 0.5, folder() / "chat/beach-forwarded.jpg");
        dir.write("Backup/chat/broken.jpg", "this is no picture");
        dir.write("Backup/chat/clip.mp4", "no video either");
    }
    /// The photos that the scan lists: every picture above and the broken one.
    static constexpr int64_t photoCount = 11;

    /// Scans the folder into the model and deletes one photo of the second pair, as if the user removed it
    /// after the scan.
    void scanChatPhotos(AppModel& model) {
        makeChatPhotos();
        scan(model);
        fs::remove(folder() / "chat/beach-forwarded.jpg");
    }

    void scan(AppModel& model) {
        model.setSource(Source::folder(folder()));
        await(model.scan());
        ASSERT_EQ(model.phase(), Phase::ready()) << describe(model.phase());
    }

    std::vector<std::pair<ClutterKind, std::vector<std::string>>> expectedClutter() const {
        return {
            {ClutterKind::screenshot, {idOf("chat/screenshot.jpg")}},
            {ClutterKind::sticker, {idOf("chat/sticker.webp")}},
            {ClutterKind::blurry, {idOf("chat/grey.jpg")}},
            {ClutterKind::dark, {idOf("chat/dark-big.jpg"), idOf("chat/dark-small.jpg")}},
        };
    }

    std::vector<std::vector<std::string>> expectedLookAlikes() const {
        return {{idOf("chat/photo.jpg"), idOf("chat/photo-forwarded.jpg")}};
    }

    /// The photos that can be measured, now that one is deleted and one was never a picture.
    std::vector<std::string> readablePhotoIds() const {
        std::vector<std::string> ids;
        for (const char* name : {"dark-big.jpg", "dark-small.jpg", "grey.jpg", "sticker.webp", "screenshot.jpg",
                                 "photo.jpg", "photo-forwarded.jpg", "other.jpg", "beach.jpg"})
            ids.push_back(idOf(std::string("chat/") + name));
        return ids;
    }
};

void expectFinishedState(const AppModel& model) {
    EXPECT_FALSE(model.isFindingClutter());
    EXPECT_FALSE(model.isFindingSimilar());
    EXPECT_FALSE(model.analysisProgress());
    EXPECT_FALSE(model.analysisStop()->isStopped());
}

} // namespace

TEST_F(AnalysisTest, ClutterOfRealPhotos) {
    AppModel model;
    scanChatPhotos(model);
    const auto scanFlag = model.analysisStop();
    ProgressRecorder progress(model);

    await(model.findClutter());

    ASSERT_TRUE(model.clutterSections());
    EXPECT_EQ(kindsAndIds(*model.clutterSections()), expectedClutter());
    for (const ClutterSection& section : *model.clutterSections()) expectCopiesOfAllEntries(model, section.entries);
    expectFinishedState(model);
    EXPECT_NE(model.analysisStop(), scanFlag);  // the analysis ran on a flag of its own
    EXPECT_FALSE(model.similarSections());

    // Progress counts the photos (the video not): first the known ones, at last all of them, then it is cleared.
    ASSERT_GE(progress.values.size(), 3u);
    EXPECT_EQ(progress.values.front(), (AnalysisProgress{0, photoCount}));
    EXPECT_NE(std::find(progress.values.begin(), progress.values.end(), AnalysisProgress{photoCount, photoCount}),
              progress.values.end());
    for (size_t i = 0; i + 1 < progress.values.size(); ++i) EXPECT_EQ(progress.values[i]->total, photoCount);
    EXPECT_FALSE(progress.values.back());

    // The cache in the test's own home now knows every photo that could be measured, and its file is written.
    AnalysisCache& cache = AnalysisCache::shared();
    EXPECT_EQ(cache.folder().string().rfind(homeFolder().string(), 0), 0u) << cache.folder();
    const AnalysisCache::TraitsByKey known = await(cache.traits());
    for (const std::string& key : cacheKeysOf(model, readablePhotoIds())) EXPECT_TRUE(known.contains(key)) << key;
    for (const char* name : {"broken.jpg", "beach-forwarded.jpg"})
        EXPECT_FALSE(known.contains(model.files().at(idOf(std::string("chat/") + name)).cacheKey())) << name;
    EXPECT_TRUE(fs::exists(cache.folder() / "analysis.json"));
}

TEST_F(AnalysisTest, LookAlikesOfRealPhotos) {
    AppModel model;
    scanChatPhotos(model);
    ProgressRecorder progress(model);

    // Opening the tab starts the analysis.
    model.setTab(Tab::similar);
    ASSERT_TRUE(waitUntil([&] { return model.similarSections() && !model.isFindingSimilar(); }));

    EXPECT_EQ(groupIds(*model.similarSections()), expectedLookAlikes());
    for (const SimilarSection& section : *model.similarSections()) {
        expectCopiesOfAllEntries(model, {section.best});
        expectCopiesOfAllEntries(model, section.others);
    }
    expectFinishedState(model);
    EXPECT_FALSE(model.clutterSections());
    ASSERT_FALSE(progress.values.empty());
    EXPECT_EQ(progress.values.front(), (AnalysisProgress{0, photoCount}));
    EXPECT_FALSE(progress.values.back());

    // The prints of the photos just looked at are remembered, on disk too.
    AnalysisCache& cache = AnalysisCache::shared();
    const AnalysisCache::PrintsByKey prints = await(cache.prints());
    std::vector<std::string> keys;
    for (const auto& [key, print] : prints) keys.push_back(key);
    std::vector<std::string> expected = cacheKeysOf(model, readablePhotoIds());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(fs::exists(cache.folder() / "prints.plist"));
}

TEST_F(AnalysisTest, BothAnalysesAtOnce) {
    AppModel model;
    scanChatPhotos(model);

    // Each tab runs its own analysis; they overlap, share the progress, and the one started last owns the stop
    // flag.
    model.setTab(Tab::clutter);
    model.setTab(Tab::similar);
    ASSERT_TRUE(waitUntil([&] { return model.isFindingClutter() && model.isFindingSimilar(); }));
    ASSERT_TRUE(waitUntil([&] { return !model.isFindingClutter() && !model.isFindingSimilar(); }));

    ASSERT_TRUE(model.clutterSections());
    ASSERT_TRUE(model.similarSections());
    EXPECT_EQ(kindsAndIds(*model.clutterSections()), expectedClutter());
    EXPECT_EQ(groupIds(*model.similarSections()), expectedLookAlikes());
    expectFinishedState(model);
}

TEST_F(AnalysisTest, RerunOverMeasuredFolderOpensNoPhoto) {
    savePicture(uniformPicture(400, 300, 8), folder() / "dark.jpg");
    savePicture(uniformPicture(400, 300, 128), folder() / "grey.jpg");
    savePicture(screenshotPicture(), folder() / "screenshot.jpg");
    savePicture(scenePicture(4, 640, 480), folder() / "photo.jpg");
    AppModel model;
    scan(model);
    await(model.findClutter());
    ASSERT_TRUE(model.clutterSections());
    const std::vector<ClutterSection> first = *model.clutterSections();
    ASSERT_EQ(first.size(), 3u);

    // Every photo keeps its path, size and time but is no picture any more: a run that opened one would lose it.
    for (const char* name : {"dark.jpg", "grey.jpg", "screenshot.jpg", "photo.jpg"}) spoil(folder() / name);
    ProgressRecorder progress(model);
    LogCapture log("clutter");
    await(model.findClutter());

    ASSERT_TRUE(model.clutterSections());
    EXPECT_EQ(*model.clutterSections(), first);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"measured 0 photos, 4 remembered"});
    // Each report of the run says that every photo was known before any work; the run ends with the progress
    // cleared, and no report lands after that.
    ASSERT_FALSE(progress.values.empty());
    EXPECT_FALSE(progress.values.back());
    for (size_t i = 0; i + 1 < progress.values.size(); ++i) EXPECT_EQ(progress.values[i], (AnalysisProgress{4, 4}));
    deliverPostedJobs();
    EXPECT_FALSE(model.analysisProgress());
}

TEST_F(AnalysisTest, CancelDuringMeasurementKeepsWhatWasMeasured) {
    constexpr int count = 24;
    for (int i = 0; i < count; ++i) {
        const std::string text = "Photo number " + std::to_string(i) + " of the trip to the mountains";
        savePicture(textPicture(700 + i, 500, text, 36), folder() / ("photo-" + std::to_string(i) + ".jpg"));
    }
    AppModel model;
    scan(model);

    // One measuring thread, and Cancel as soon as the first photo is reported done: the rest is never started.
    {
        const WorkerCount oneWorker(1);
        bool cancelled = false;
        QObject context;
        QObject::connect(&model, &AppModel::analysisProgressChanged, &context, [&] {
            if (!cancelled && model.analysisProgress() && model.analysisProgress()->done >= 1) {
                cancelled = true;
                model.cancelAnalysis();
                EXPECT_FALSE(model.analysisProgress());
            }
        });
        await(model.findClutter());
        ASSERT_TRUE(cancelled);
    }
    EXPECT_FALSE(model.clutterSections());
    EXPECT_FALSE(model.isFindingClutter());
    EXPECT_FALSE(model.analysisProgress());
    EXPECT_TRUE(model.analysisStop()->isStopped());

    const AnalysisCache::TraitsByKey known = await(AnalysisCache::shared().traits());
    int64_t measured = 0;
    for (const auto& [id, item] : model.files()) measured += known.contains(item.cacheKey()) ? 1 : 0;
    EXPECT_GE(measured, 1);
    EXPECT_LT(measured, count);

    // "Start Again" measures only the rest.
    LogCapture log("clutter");
    await(model.findClutter());
    ASSERT_TRUE(model.clutterSections());
    expectFinishedState(model);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"measured " + std::to_string(count - measured) + " photos, " +
                                                       std::to_string(measured) + " remembered"});
}

TEST_F(AnalysisTest, ScanDuringTheAnalysesPublishesNothing) {
    makeChatPhotos();
    AppModel model;
    scan(model);
    // One measuring thread, so that the analyses are still measuring when the scan arrives.
    const WorkerCount oneWorker(1);
    int published = 0;
    QObject context;
    QObject::connect(&model, &AppModel::clutterSectionsChanged, &context, [&] { published += model.clutterSections() ? 1 : 0; });
    QObject::connect(&model, &AppModel::similarSectionsChanged, &context, [&] { published += model.similarSections() ? 1 : 0; });

    // The clutter analysis starts first; the look-alike analysis starts later and owns the stop flag.
    QCoro::Task<> clutter = model.findClutter();
    const auto clutterFlag = model.analysisStop();
    model.setTab(Tab::similar);
    ASSERT_TRUE(waitUntil([&] { return model.isFindingSimilar(); }));
    const auto similarFlag = model.analysisStop();
    ASSERT_NE(similarFlag, clutterFlag);

    // Back on another tab, so that nothing starts after the scan; then a scan arrives.
    model.setTab(Tab::duplicates);
    await(model.scan());
    EXPECT_TRUE(similarFlag->isStopped());
    EXPECT_FALSE(clutterFlag->isStopped());  // not its flag: the scan identity stops it from publishing
    EXPECT_FALSE(model.analysisStop()->isStopped());

    await(std::move(clutter));
    ASSERT_TRUE(waitUntil([&] { return !model.isFindingSimilar(); }));
    EXPECT_EQ(published, 0);
    expectFinishedState(model);
}

TEST_F(AnalysisTest, AnalysisStartedWhileAScanListsPublishesOnlyForTheScanItMeasured) {
    savePicture(uniformPicture(400, 300, 8), dir / "One/dark.jpg");
    savePicture(screenshotPicture(), dir / "Two/screenshot.jpg");
    AppModel model;
    model.setSource(Source::folder(dir / "One"));
    await(model.scan());
    ASSERT_EQ(model.phase(), Phase::ready()) << describe(model.phase());
    std::vector<std::vector<std::pair<ClutterKind, std::vector<std::string>>>> published;
    QObject context;
    QObject::connect(&model, &AppModel::clutterSectionsChanged, &context, [&] {
        if (model.clutterSections()) published.push_back(kindsAndIds(*model.clutterSections()));
    });

    // The user opens the Clutter tab while the scan of another folder is still listing: the analysis starts on
    // the listing the model holds, the first folder's.
    model.setSource(Source::folder(dir / "Two"));
    QCoro::Task<> rescan = model.scan();
    ASSERT_TRUE(model.phase().isWorking()) << describe(model.phase());
    QCoro::Task<> analysis = model.findClutter();
    model.setTab(Tab::clutter);
    await(std::move(rescan));
    await(std::move(analysis));
    ASSERT_TRUE(waitUntil([&] { return model.clutterSections() && !model.isFindingClutter(); }));

    // Whichever ended first, only the second folder's clutter was ever shown, and it was measured.
    const std::vector<std::pair<ClutterKind, std::vector<std::string>>> expected = {
        {ClutterKind::screenshot, {(fs::canonical(dir / "Two") / "screenshot.jpg").string()}}};
    EXPECT_EQ(published, decltype(published){expected});
    expectFinishedState(model);
}

TEST_F(AnalysisTest, FolderWithoutPhotosGivesEmptyLists) {
    dir.write("Backup/clip.mp4", "no video");
    AppModel model;
    scan(model);
    await(model.findClutter());
    model.setTab(Tab::similar);
    ASSERT_TRUE(waitUntil([&] { return model.similarSections() && !model.isFindingSimilar(); }));
    ASSERT_TRUE(model.clutterSections());
    EXPECT_TRUE(model.clutterSections()->empty());
    EXPECT_TRUE(model.similarSections()->empty());
}

// The progress function.

TEST(AnalysisProgressTest, ReportsAreThinnedToAboutAHundredthOfTheTotal) {
    struct Case {
        const char* name;
        int64_t total;
        std::vector<int64_t> reported;
    };
    auto range = [](int64_t last, int64_t step) {
        std::vector<int64_t> counts;
        for (int64_t done = 0; done <= last; done += step) counts.push_back(done);
        return counts;
    };
    std::vector<int64_t> thousandAndOne = range(1000, 10);
    thousandAndOne.push_back(1001);
    const Case cases[] = {
        {"nothing to measure", 0, {}},
        {"one photo", 1, {0, 1}},
        {"a hundred photos: every count", 100, range(100, 1)},
        {"250 photos: every second count", 250, range(250, 2)},
        {"1001 photos: every tenth count and the last", 1001, thousandAndOne},
    };
    for (const Case& c : cases) {
        AppModel model;
        ProgressRecorder progress(model);
        const auto report = model.progressReporter();
        // Measurements report from their worker threads.
        std::thread worker([&] {
            for (int64_t done = 0; done <= c.total; ++done) report(done, c.total);
            report(-1, -1);
        });
        worker.join();
        deliverPostedJobs();
        std::vector<int64_t> reported;
        for (const auto& value : progress.values) {
            ASSERT_TRUE(value) << c.name;
            EXPECT_EQ(value->total, c.total) << c.name;
            reported.push_back(value->done);
        }
        EXPECT_EQ(reported, c.reported) << c.name;
    }
}

TEST(AnalysisProgressTest, EveryReportTellsTheViewsAndNoneOutlivesTheModel) {
    std::function<void(int64_t, int64_t)> report;
    {
        AppModel model;
        ProgressRecorder progress(model);
        report = model.progressReporter();
        report(3, 10);
        report(3, 10);
        deliverPostedJobs();
        EXPECT_EQ(progress.values.size(), 2u);  // an equal value tells again
        EXPECT_EQ(model.analysisProgress(), (AnalysisProgress{3, 10}));
        report(4, 10);  // posted, but the model is gone before it is delivered
    }
    std::thread([&] { report(5, 10); }).join();
    deliverPostedJobs();
}

// The Photos library.

namespace {

/// A point at which the library's analyses wait until the test opens it.
class Gate {
public:
    Gate() { promise_.start(); }
    QFuture<void> passed() { return promise_.future(); }
    void open() { promise_.finish(); }

private:
    QPromise<void> promise_;
};

/// A library held in memory. Its analyses report (0, n) and (1, n), wait at a gate of their own while `gated`,
/// and answer with `kinds` and `groups`.
class MemoryPhotosSource : public PhotosSource {
public:
    std::vector<PhotoItem> items;
    std::map<std::string, std::set<ClutterKind>> kinds;
    std::vector<std::vector<std::string>> groups;
    bool gated = false;
    std::exception_ptr failure;  ///< thrown by both analyses after their reports, while set
    std::vector<std::shared_ptr<Gate>> clutterGates;
    std::vector<std::shared_ptr<Gate>> similarGates;
    std::vector<std::vector<PhotoItem>> clutterAsked;
    std::vector<std::vector<PhotoItem>> similarAsked;

    std::shared_ptr<Gate> scanGate;  ///< where the next scan waits, once, while set
    std::exception_ptr scanFailure;  ///< thrown by the next scan, once, while set

    // QCoro's co_return moves from an lvalue, so each answer is a copy.
    QCoro::Task<std::vector<PhotoItem>> scan() override {
        std::vector<PhotoItem> listed = items;
        if (const std::shared_ptr<Gate> gate = std::exchange(scanGate, nullptr)) {
            QFuture<void> passed = gate->passed();
            co_await passed;
        }
        if (const std::exception_ptr failure = std::exchange(scanFailure, nullptr)) std::rethrow_exception(failure);
        co_return listed;
    }
    QCoro::Task<std::vector<DuplicateGroup<PhotoItem>>> duplicateGroups(std::vector<PhotoItem>) override {
        co_return {};
    }
    QCoro::Task<std::map<std::string, std::set<ClutterKind>>> clutter(std::vector<PhotoItem> asked, Progress progress,
                                                                     StopTest) override {
        const auto total = static_cast<int64_t>(asked.size());
        clutterAsked.push_back(std::move(asked));
        progress(0, total);
        progress(1, total);
        if (failure) std::rethrow_exception(failure);
        if (gated) {
            const auto gate = clutterGates.emplace_back(std::make_shared<Gate>());
            QFuture<void> passed = gate->passed();
            co_await passed;
        }
        co_return std::map<std::string, std::set<ClutterKind>>(kinds);
    }
    QCoro::Task<std::vector<std::vector<std::string>>> similarGroups(std::vector<PhotoItem> asked, Progress progress,
                                                                    StopTest) override {
        const auto total = static_cast<int64_t>(asked.size());
        similarAsked.push_back(std::move(asked));
        progress(0, total);
        progress(1, total);
        if (failure) std::rethrow_exception(failure);
        if (gated) {
            const auto gate = similarGates.emplace_back(std::make_shared<Gate>());
            QFuture<void> passed = gate->passed();
            co_await passed;
        }
        co_return std::vector<std::vector<std::string>>(groups);
    }
    QCoro::Task<std::set<std::string>> deleteItems(std::vector<PhotoItem>, CopiesKept) override { co_return {}; }
    QCoro::Task<std::map<std::string, int64_t>> compress(std::vector<PhotoItem>, const Compressor&) override {
        co_return {};
    }
    QCoro::Task<ExportResult> exportOriginals(std::vector<PhotoItem>, fs::path) override { co_return {}; }
    QCoro::Task<std::optional<Picture>> thumbnail(std::string, double) override { co_return std::nullopt; }
    QCoro::Task<std::optional<fs::path>> exportForPreview(std::string) override { co_return std::nullopt; }
};

PhotoItem libraryPhoto(std::string id, int64_t size) {
    return {id, id + ".jpg", size, MediaKind::image, Date::fromUnix(1'700'000'000)};
}

class LibraryAnalysisTest : public ::testing::Test {
protected:
    std::shared_ptr<MemoryPhotosSource> library = std::make_shared<MemoryPhotosSource>();
    AppModel model{nullptr, library};

    LibraryAnalysisTest() {
        library->items = {libraryPhoto("A", 10), libraryPhoto("B", 30), libraryPhoto("C", 20)};
        library->kinds = {{"A", {ClutterKind::dark}}};
        library->groups = {{"A", "C"}};
    }
    void SetUp() override { scan(); }
    ~LibraryAnalysisTest() override {
        // No analysis may outlive the model it reports to.
        for (const auto& gate : library->clutterGates) gate->open();
        for (const auto& gate : library->similarGates) gate->open();
        EXPECT_TRUE(waitUntil([&] { return !model.isFindingClutter() && !model.isFindingSimilar(); }));
    }

    void scan() {
        model.setSource(Source::photos());
        await(model.scan());
        ASSERT_EQ(model.phase(), Phase::ready()) << describe(model.phase());
    }
};

/// The files of the analysis cache and what it holds in memory.
struct CacheContents {
    std::optional<std::string> traitsFile;
    std::optional<std::string> printsFile;
    AnalysisCache::TraitsByKey traits;
    AnalysisCache::PrintsByKey prints;

    static CacheContents now() {
        AnalysisCache& cache = AnalysisCache::shared();
        CacheContents contents;
        if (fs::exists(cache.folder() / "analysis.json")) contents.traitsFile = ::contents(cache.folder() / "analysis.json");
        if (fs::exists(cache.folder() / "prints.plist")) contents.printsFile = ::contents(cache.folder() / "prints.plist");
        contents.traits = await(cache.traits());
        contents.prints = await(cache.prints());
        return contents;
    }
    bool operator==(const CacheContents&) const = default;
};

} // namespace

TEST_F(LibraryAnalysisTest, SectionsComeFromTheLibraryAndTheCacheIsLeftAlone) {
    // A photo of two kinds is in both sections; ids of no entry are dropped, and a group left with one entry
    // goes with them.
    library->items.push_back(libraryPhoto("D", 5));
    library->kinds = {{"A", {ClutterKind::screenshot, ClutterKind::dark}},
                      {"B", {ClutterKind::dark}},
                      {"C", {}},
                      {"ghost", {ClutterKind::sticker}}};
    library->groups = {{"A", "ghost"}, {"C", "ghost", "B"}, {"D", "A"}};
    scan();
    const CacheContents before = CacheContents::now();

    await(model.findClutter());
    model.setTab(Tab::similar);
    ASSERT_TRUE(waitUntil([&] { return model.similarSections() && !model.isFindingSimilar(); }));

    ASSERT_TRUE(model.clutterSections());
    EXPECT_EQ(kindsAndIds(*model.clutterSections()),
              (std::vector<std::pair<ClutterKind, std::vector<std::string>>>{{ClutterKind::screenshot, {"A"}},
                                                                             {ClutterKind::dark, {"B", "A"}}}));
    EXPECT_EQ(groupIds(*model.similarSections()), (std::vector<std::vector<std::string>>{{"B", "C"}, {"A", "D"}}));
    EXPECT_EQ(model.similarSections()->front().best, model.allEntries()[1]);
    // Both analyses were handed every library item.
    ASSERT_EQ(library->clutterAsked.size(), 1u);
    ASSERT_EQ(library->similarAsked.size(), 1u);
    EXPECT_EQ(library->clutterAsked[0].size(), 4u);
    EXPECT_EQ(library->similarAsked[0].size(), 4u);
    expectFinishedState(model);
    EXPECT_TRUE(CacheContents::now() == before);
}

TEST_F(LibraryAnalysisTest, WhatTheViewsSeeThroughCancelAndRescan) {
    library->gated = true;
    const auto scanFlag = model.analysisStop();

    // Running: no sections yet, the running flag, the last report, and a stop flag of its own.
    QCoro::Task<> first = model.findClutter();
    EXPECT_TRUE(model.isFindingClutter());
    EXPECT_FALSE(model.clutterSections());
    EXPECT_NE(model.analysisStop(), scanFlag);
    EXPECT_FALSE(model.analysisStop()->isStopped());
    ASSERT_TRUE(waitUntil([&] { return model.analysisProgress() == AnalysisProgress{1, 3}; }));
    // A second start returns at once and is not queued.
    await(model.findClutter());
    EXPECT_EQ(library->clutterAsked.size(), 1u);

    // Cancelled: progress goes at once; once the run ends, nothing is published and the flag stays set.
    const auto firstFlag = model.analysisStop();
    model.cancelAnalysis();
    EXPECT_TRUE(firstFlag->isStopped());
    EXPECT_FALSE(model.analysisProgress());
    library->clutterGates.at(0)->open();
    await(std::move(first));
    EXPECT_FALSE(model.clutterSections());
    EXPECT_FALSE(model.isFindingClutter());
    EXPECT_FALSE(model.analysisProgress());
    EXPECT_EQ(model.analysisStop(), firstFlag);
    EXPECT_TRUE(model.analysisStop()->isStopped());

    // Started again and finished.
    library->gated = false;
    await(model.findClutter());
    deliverPostedJobs();  // no report of the run may arrive after its end
    ASSERT_TRUE(model.clutterSections());
    EXPECT_EQ(kindsAndIds(*model.clutterSections()),
              (std::vector<std::pair<ClutterKind, std::vector<std::string>>>{{ClutterKind::dark, {"A"}}}));
    expectFinishedState(model);

    // On the Clutter tab, a run is overtaken by a quick rescan.
    model.setTab(Tab::clutter);  // the sections exist: nothing starts
    library->gated = true;
    QCoro::Task<> second = model.findClutter();
    const auto secondFlag = model.analysisStop();
    ASSERT_TRUE(waitUntil([&] { return model.analysisProgress() == AnalysisProgress{1, 3}; }));
    QCoro::Task<> rescan = model.scan();
    // The scan has begun: the sections are gone, the running flag and the progress stay, the flag is the scan's.
    EXPECT_FALSE(model.clutterSections());
    EXPECT_TRUE(model.isFindingClutter());
    EXPECT_EQ(model.analysisProgress(), (AnalysisProgress{1, 3}));
    EXPECT_TRUE(secondFlag->isStopped());
    EXPECT_NE(model.analysisStop(), secondFlag);
    EXPECT_FALSE(model.analysisStop()->isStopped());
    await(std::move(rescan));
    // The rescan started the analysis of the tab; that start found the old run still ending and returned.
    deliverPostedJobs();
    EXPECT_EQ(library->clutterAsked.size(), 3u);
    library->clutterGates.at(1)->open();
    await(std::move(second));
    EXPECT_FALSE(model.clutterSections());
    expectFinishedState(model);
    deliverPostedJobs();
    EXPECT_EQ(library->clutterAsked.size(), 3u);
}

TEST_F(LibraryAnalysisTest, AFailedAnalysisEndsLogsWhyAndCanStartAgain) {
    const PhotosSourceError failure = PhotosSourceError::denied();
    library->failure = std::make_exception_ptr(failure);
    const auto expectEndedWithoutSections = [&] {
        EXPECT_FALSE(model.isFindingClutter());
        EXPECT_FALSE(model.isFindingSimilar());
        EXPECT_FALSE(model.clutterSections());
        EXPECT_FALSE(model.similarSections());
        deliverPostedJobs();  // no report of the failed run lands after its end
        EXPECT_FALSE(model.analysisProgress());
    };
    {
        LogCapture log("clutter");
        model.setTab(Tab::clutter);  // starts the clutter analysis
        ASSERT_TRUE(waitUntil([&] { return library->clutterAsked.size() == 1 && !model.isFindingClutter(); }));
        expectEndedWithoutSections();
        EXPECT_EQ(log.messages(), std::vector<std::string>{"clutter analysis failed: " + failure.description()});
    }
    {
        LogCapture log("similar");
        model.setTab(Tab::similar);  // starts the look-alike analysis
        ASSERT_TRUE(waitUntil([&] { return library->similarAsked.size() == 1 && !model.isFindingSimilar(); }));
        expectEndedWithoutSections();
        EXPECT_EQ(log.messages(), std::vector<std::string>{"look-alike analysis failed: " + failure.description()});
    }

    // "Start Again" runs each analysis once more.
    library->failure = nullptr;
    await(model.findClutter());
    await(model.findSimilar());
    ASSERT_TRUE(model.clutterSections());
    ASSERT_TRUE(model.similarSections());
    EXPECT_EQ(library->clutterAsked.size(), 2u);
    EXPECT_EQ(library->similarAsked.size(), 2u);
    expectFinishedState(model);
}

TEST_F(LibraryAnalysisTest, LookAlikesMakeAnotherPassOnlyForAReadyScanOnTheirTabAfterNoStop) {
    struct Case {
        const char* name;
        bool clutterOwnsTheStopFlag;  // started after the look-alike analysis, so the scan stops it instead
        Tab tabAtRescan;
        size_t passes;
        bool published;
    };
    const Case cases[] = {
        {"scan changed without a stop, Similar tab shown", true, Tab::similar, 2, true},
        {"scan changed without a stop, another tab shown", true, Tab::duplicates, 1, false},
        {"stopped by the scan", false, Tab::similar, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        library->gated = true;
        library->clutterGates.clear();
        library->similarGates.clear();
        library->similarAsked.clear();
        library->items = {libraryPhoto("A", 10), libraryPhoto("B", 30), libraryPhoto("C", 20)};
        library->groups = {{"A", "C"}};
        model.setTab(Tab::duplicates);
        scan();

        model.setTab(Tab::similar);
        ASSERT_TRUE(waitUntil([&] { return library->similarAsked.size() == 1; }));
        const auto similarFlag = model.analysisStop();
        std::optional<QCoro::Task<>> clutter;
        if (c.clutterOwnsTheStopFlag) clutter = model.findClutter();

        // The library changes and is scanned again.
        library->items.push_back(libraryPhoto("D", 40));
        library->groups = {{"A", "D"}};
        model.setTab(c.tabAtRescan);
        await(model.scan());
        deliverPostedJobs();
        EXPECT_EQ(similarFlag->isStopped(), !c.clutterOwnsTheStopFlag);

        library->similarGates.at(0)->open();
        if (c.passes == 2) {
            ASSERT_TRUE(waitUntil([&] { return library->similarAsked.size() == 2; }));
            EXPECT_EQ(library->similarAsked[1].size(), 4u);  // the new scan's photos
            library->similarGates.at(1)->open();
        }
        ASSERT_TRUE(waitUntil([&] { return !model.isFindingSimilar(); }));
        deliverPostedJobs();
        EXPECT_EQ(library->similarAsked.size(), c.passes);
        if (c.published) {
            ASSERT_TRUE(model.similarSections());
            EXPECT_EQ(groupIds(*model.similarSections()), (std::vector<std::vector<std::string>>{{"D", "A"}}));
        } else {
            EXPECT_FALSE(model.similarSections());
        }
        EXPECT_FALSE(model.analysisProgress());
        if (clutter) {
            library->clutterGates.at(0)->open();
            await(std::move(*clutter));
            EXPECT_FALSE(model.clutterSections());
        }
    }
}

TEST_F(LibraryAnalysisTest, AnOlderScanEndingLastLeavesItsListingToTheAnalyses) {
    // Every change of source starts a scan, and none stops the one before: a slow scan may end after the one
    // started later, which ended listed or failed. What is listed then is what the window shows, and both
    // analyses measure it, also when started again afterwards.
    struct Case {
        const char* name;
        bool newerScanFails;
    };
    const Case cases[] = {
        {"the newer scan listed", false},
        {"the newer scan failed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setTab(Tab::duplicates);
        const auto gate = std::make_shared<Gate>();
        library->scanGate = gate;
        QCoro::Task<> older = model.scan();
        if (c.newerScanFails) library->scanFailure = std::make_exception_ptr(std::runtime_error("gone"));
        await(model.scan());
        gate->open();
        await(std::move(older));
        ASSERT_EQ(model.phase(), Phase::ready()) << describe(model.phase());

        model.setTab(Tab::clutter);
        ASSERT_TRUE(waitUntil([&] { return model.clutterSections() && !model.isFindingClutter(); }));
        EXPECT_EQ(model.clutterSections()->size(), 1u);
        model.setTab(Tab::similar);
        ASSERT_TRUE(waitUntil([&] { return model.similarSections() && !model.isFindingSimilar(); }));
        EXPECT_EQ(groupIds(*model.similarSections()), (std::vector<std::vector<std::string>>{{"C", "A"}}));
    }
}
