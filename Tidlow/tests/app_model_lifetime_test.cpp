// A model destroyed while its work still runs: the work's continuations, resuming later, must leave the
// destroyed model alone. The model lives in a buffer that is scribbled over once it is destroyed, so that a
// continuation that still touches it fails at once instead of quietly reading freed memory.
#include <cstring>
#include <functional>
#include <ostream>
#include <memory>
#include <new>
#include <string>

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QCoro/QCoroFuture>
#include <gtest/gtest.h>

#include "model/AppModel.h"
#include "support/ModelTestSupport.h"
#include "support/ScriptedPhotosSource.h"
#include "support/TempDir.h"
#include "platform/BackgroundPool.h"

using namespace tidlow;
using namespace tidlow::test;
namespace fs = std::filesystem;

namespace {

/// A library whose scan and look-alike search wait until the test opens their gate.
class GatedPhotosSource : public ScriptedPhotosSource {
public:
    GatedPhotosSource() {
        scanGate_.start();
        similarGate_.start();
    }
    void openScanGate() { scanGate_.finish(); }
    void openSimilarGate() { similarGate_.finish(); }
    bool similarAsked = false;
    bool resumed = false;  ///< a gated operation has returned to its caller

    QCoro::Task<std::vector<PhotoItem>> scan() override {
        QFuture<void> gate = scanGate_.future();
        co_await gate;
        std::vector<PhotoItem> listed = items;
        resumed = true;
        co_return listed;
    }
    QCoro::Task<std::vector<std::vector<std::string>>> similarGroups(std::vector<PhotoItem>, Progress,
                                                                    StopTest) override {
        similarAsked = true;
        QFuture<void> gate = similarGate_.future();
        co_await gate;
        resumed = true;
        co_return std::vector<std::vector<std::string>>{};
    }

private:
    QPromise<void> scanGate_;
    QPromise<void> similarGate_;
};

/// The model in a buffer of its own, destroyed on request and then scribbled over.
class ScribbledModel {
public:
    explicit ScribbledModel(std::shared_ptr<PhotosSource> source) {
        model_ = new (storage_) AppModel(nullptr, std::move(source));
    }
    ~ScribbledModel() { destroy(); }
    AppModel& operator*() const { return *model_; }
    AppModel* operator->() const { return model_; }
    void destroy() {
        if (!model_) return;
        model_->~AppModel();
        model_ = nullptr;
        std::memset(storage_, 0xA5, sizeof storage_);
    }

private:
    alignas(AppModel) unsigned char storage_[sizeof(AppModel)];
    AppModel* model_ = nullptr;
};

PhotoItem photo(const std::string& id) { return PhotoItem{id, id + ".jpg", 1000, MediaKind::image, Date()}; }

struct LifetimeCase {
    const char* name;
    /// Starts the work and returns once it waits; the model is destroyed next.
    std::function<void(ScribbledModel&, GatedPhotosSource&, const fs::path& folder)> start;
    /// Lets the work go on and returns once its continuation has run.
    std::function<void(GatedPhotosSource&)> resume;

    // The test's name shows the case by its name, not its bytes.
    friend void PrintTo(const LifetimeCase& c, std::ostream* out) { *out << c.name; }
};

class AppModelLifetimeTest : public ::testing::TestWithParam<LifetimeCase> {};

TEST_P(AppModelLifetimeTest, ContinuationsOfADestroyedModelTouchNothing) {
    TempDir dir;
    dir.write("Media/chat/a.jpg", "some bytes");
    dir.write("Media/chat/b.jpg", "some bytes");
    auto source = std::make_shared<GatedPhotosSource>();
    source->items = {photo("one"), photo("two")};
    ScribbledModel model(source);

    GetParam().start(model, *source, dir.path() / "Media");
    model.destroy();
    GetParam().resume(*source);
    // Reaching here without a crash is the test; the source still serves its other callers.
    EXPECT_EQ(source->items.size(), 2u);
}

void waitForWorkers() {
    backgroundPool().waitForDone();
    // The continuations are resumed by jobs posted to the main thread.
    for (int round = 0; round < 10; ++round) QCoreApplication::processEvents();
}

INSTANTIATE_TEST_SUITE_P(
    Work, AppModelLifetimeTest,
    ::testing::Values(
        LifetimeCase{"FolderScanListing",
                     [](ScribbledModel& model, GatedPhotosSource&, const fs::path& folder) {
                         model->setSource(Source::folder(folder));
                         model->scan();  // suspended while the listing runs on a worker
                     },
                     [](GatedPhotosSource&) { waitForWorkers(); }},
        LifetimeCase{"LibraryScanWaitingForTheLibrary",
                     [](ScribbledModel& model, GatedPhotosSource&, const fs::path&) {
                         model->setSource(Source::photos());
                         model->scan();
                     },
                     [](GatedPhotosSource& source) {
                         source.openScanGate();
                         ASSERT_TRUE(waitUntil([&] { return source.resumed; }));
                         waitForWorkers();
                     }},
        LifetimeCase{"LookAlikeAnalysisWaitingForTheLibrary",
                     [](ScribbledModel& model, GatedPhotosSource& source, const fs::path&) {
                         model->setSource(Source::photos());
                         source.openScanGate();
                         await(model->scan());
                         source.resumed = false;
                         model->setTab(Tab::similar);
                         ASSERT_TRUE(waitUntil([&] { return source.similarAsked; }));
                     },
                     [](GatedPhotosSource& source) {
                         source.openSimilarGate();
                         ASSERT_TRUE(waitUntil([&] { return source.resumed; }));
                         waitForWorkers();
                     }}),
    [](const ::testing::TestParamInfo<LifetimeCase>& info) { return std::string(info.param.name); });

} // namespace
