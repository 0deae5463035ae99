// While a module loads, the main thread starts background work without waiting for the loader. Making a thread
// takes the dynamic loader's lock, which the thread loading a module holds while it relocates the module and
// the libraries it pulls in (most of a second for the media module); the threads the main thread starts work on
// are made before the modules load, and kept. The first regular expression match on a thread takes the lock too.
// Here a library whose relocation sleeps for seconds holds the lock, and the main thread asks for the rows'
// pictures (the program's pool), scales a large image as Qt's painting does (Qt's pool) and matches a time's
// text.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

#include <QImage>
#include <QRegularExpression>
#include <QThreadPool>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/ModulePreload.h"
#include "desktop/FileThumbnailRenderer.h"
#include "desktop/ThumbnailRenderer.h"
#include "desktop/ThumbnailStore.h"
#include "platform/BackgroundPool.h"
#include "support/ModelTestSupport.h"

using namespace tidlow;
using namespace tidlow::test;
namespace fs = std::filesystem;

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

/// Whether `library` is mapped into this process (the loader maps a library before it relocates it).
bool isMapped(const fs::path& library) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(library.string()) != std::string::npos) return true;
    return false;
}

/// Waits, without the event loop, until `condition` holds; false after a generous time.
template <typename Condition>
bool waitWithoutEvents(Condition condition) {
    const double end = now() + 60;
    while (!condition()) {
        if (now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/// Gives a small grey picture at once, without reading anything.
class PlainRenderer : public ThumbnailRenderer {
public:
    std::optional<QImage> render(const fs::path&, int pixelSide) const override {
        QImage image(pixelSide, pixelSide, QImage::Format_RGB32);
        image.fill(Qt::gray);
        return image;
    }
};

} // namespace

TEST(ModulePreloadTest, TheMainThreadStartsBackgroundWorkWithoutWaitingForALoadingModule) {
    const fs::path slowLibrary = TIDLOW_SLOW_TO_LOAD;
    ThumbnailStore::shared().setRenderer(std::make_shared<PlainRenderer>());
    // As the program starts: the window opens and its modules are to load once it has painted. This window is
    // never shown, so that only the slow library loads.
    QWidget window;
    preloadModulesAfterFirstPaint(&window);
    ASSERT_TRUE(waitWithoutEvents([] {
        return backgroundPool().activeThreadCount() == 0 && QThreadPool::globalInstance()->activeThreadCount() == 0;
    }));

    QImage large(1600, 1200, QImage::Format_RGB32);
    large.fill(Qt::darkGreen);

    // A thread of the test's own tries to make a thread while the library loads: that it waits shows that the
    // library holds the lock that making a thread needs.
    std::atomic<double> lockTaken = 0;
    std::atomic<double> threadMade = 0;
    std::thread witness([&] {
        waitWithoutEvents([&] { return lockTaken > 0; });
        std::thread([] {}).join();
        threadMade = now();
    });
    std::atomic<double> loaded = 0;
    std::thread loader([&] {
        void* library = dlopen(slowLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
        loaded = now();
        EXPECT_NE(library, nullptr) << dlerror();
    });
    ASSERT_TRUE(waitWithoutEvents([&] { return isMapped(slowLibrary) || loaded > 0; }));
    lockTaken = now();

    // As many pictures as the pool has threads, and a large image scaled smoothly (Qt splits that across its
    // pool and waits for the pieces).
    std::vector<QCoro::Task<std::optional<QImage>>> pictures;
    for (int i = 0; i < backgroundPool().maxThreadCount(); ++i)
        pictures.push_back(ThumbnailStore::shared().loadFile("/pictures/photo-" + std::to_string(i) + ".jpg", 40));
    const QImage scaled = large.scaled(800, 600, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A time's text as the menu makes it: the first match on a thread registers the thread's matching stack,
    // under the loader's lock.
    const QString time = QStringLiteral("10:30 AM").remove(QRegularExpression(QStringLiteral("\\s*[AP]M")));
    const double asked = now();

    loader.join();
    witness.join();
    const double held = loaded - lockTaken;
    ASSERT_GT(held, 1.0) << "the library loaded before it was seen loading";
    EXPECT_GT(threadMade - lockTaken, held / 2) << "the slow library did not hold the loader's lock";
    EXPECT_LT(asked - lockTaken, held / 3) << "the main thread waited " << asked - lockTaken
                                           << " s of the loader's " << held << " s";
    EXPECT_EQ(scaled.size(), QSize(800, 600));
    EXPECT_EQ(time, QStringLiteral("10:30"));
    for (auto& picture : pictures) EXPECT_TRUE(await(std::move(picture)));
    ThumbnailStore::shared().clear();
    ThumbnailStore::shared().setRenderer(std::make_shared<FileThumbnailRenderer>());
}
