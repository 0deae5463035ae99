// tidlow-bench window-lists DIR: the Similar, Clutter and Chats tabs of the main window over the scan of a
// folder, as a user opens them: for each tab the time until its list is shown with its result, and the
// longest stretch in which the main thread did not return to its event loop (a 1 ms timer's largest gap),
// which is what a user would feel as a frozen window. The analyses run once first, so that the measured
// runs find every photo's traits and prints in the analysis cache, as they do from the second launch on.
// The Chats tab is measured showing, opening its largest chat and changing the age filter.
//
// tidlow-bench window-thumbnails DIR [N]: the pictures of the rows. DIR is filled first, when empty, with N
// (default 200) photos of 12 megapixels. With a cold thumbnail store: the time from showing the Large & old
// tab until every row on screen has its picture (thumbnails-first-screen-ms), the longest main-thread stretch
// while scrolling through the list page by page with pictures loading (scroll-max-ms), and the peak memory
// once the store holds its 2000 pictures.
#ifdef TIDLOW_BENCH_HAS_VIEWS

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <vips/vips8>

#include <QApplication>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>

#include "BenchCommand.h"
#include "platform/ImageIO.h"
#include "platform/BlockingWait.h"
#include "ChatsList.h"
#include "ContentView.h"
#include "EntryListModel.h"
#include "EntryListView.h"
#include "MainThreadWatch.h"
#include "ThumbnailView.h"
#include "desktop/ThumbnailStore.h"
#include "model/AppModel.h"
#include "platform/BackgroundPool.h"

namespace tidlow::bench {
namespace {

namespace fs = std::filesystem;

/// Runs the event loop until `done` holds or `seconds` pass; false on time-out.
bool runUntil(const std::function<bool()>& done, double seconds = 600) {
    const double end = monotonicSeconds() + seconds;
    while (!done()) {
        if (monotonicSeconds() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

/// Lets the window paint what changed.
void settle(double seconds = 0.3) {
    const double end = monotonicSeconds() + seconds;
    while (monotonicSeconds() < end) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Window {
    AppModel model;
    ContentView view{model};

    explicit Window(const fs::path& folder) {
        view.resize(1100, 720);
        model.setTab(Tab::duplicates);
        model.setSource(Source::folder(folder));
        view.show();
    }
    bool scanned() { return runUntil([this] { return model.phase() == Phase::ready(); }); }
    EntryListView* list() const { return view.shownList() ? view.shownList()->findChild<EntryListView*>() : nullptr; }
};

int runLists(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: tidlow-bench window-lists DIR\n");
        return 2;
    }
    int argc = 1;
    char name[] = "tidlow-bench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    Window window(args[0]);
    if (!window.scanned()) return 1;
    std::printf("files %zu\n", window.model.allEntries().size());
    AppModel& model = window.model;

    // Warm the analysis cache, as an earlier launch would have.
    model.setTab(Tab::similar);
    if (!runUntil([&] { return model.similarSections().has_value() && !model.isFindingSimilar(); })) return 1;
    model.setTab(Tab::clutter);
    if (!runUntil([&] { return model.clutterSections().has_value() && !model.isFindingClutter(); })) return 1;
    model.setTab(Tab::duplicates);
    blockingWait(model.scan());
    settle();

    MainThreadWatch watch;
    for (Tab tab : {Tab::similar, Tab::clutter}) {
        const std::string label = tab == Tab::similar ? "similar" : "clutter";
        watch.start();
        const double start = monotonicSeconds();
        model.setTab(tab);
        const bool done = runUntil([&] {
            return tab == Tab::similar ? model.similarSections().has_value() && !model.isFindingSimilar()
                                       : model.clutterSections().has_value() && !model.isFindingClutter();
        });
        settle();
        watch.stop();
        if (!done) return 1;
        const size_t sections = tab == Tab::similar ? model.similarSections()->size() : model.clutterSections()->size();
        std::printf("%s-tab-result-seconds %.3f (%zu sections)\n", label.c_str(), monotonicSeconds() - start - 0.3,
                    sections);
        std::printf("%s-main-thread-max-ms %.1f\n", label.c_str(), watch.longestGapMs());
        std::printf("%s-main-thread-max-cpu-ms %.1f\n", label.c_str(), watch.longestBusyMs());
    }

    watch.start();
    model.setTab(Tab::chats);
    settle();
    watch.stop();
    std::printf("chats-tab-main-thread-max-ms %.1f\n", watch.longestGapMs());
    auto* chats = window.view.shownList() ? window.view.shownList()->findChild<ChatsList*>() : nullptr;
    if (!chats) chats = qobject_cast<ChatsList*>(window.view.shownList());
    if (chats && !chats->chats().empty()) {
        watch.start();
        chats->setExpanded(chats->chats().front().chat->id, true);
        settle();
        watch.stop();
        std::printf("chats-open-largest-main-thread-max-ms %.1f (%zu files in it)\n", watch.longestGapMs(),
                    chats->chats().front().entries.size());
        watch.start();
        model.setAgeFilter(AgeFilter::sixMonths);
        settle();
        watch.stop();
        std::printf("chats-age-filter-main-thread-max-ms %.1f\n", watch.longestGapMs());
    }
    std::printf("peak-memory-mb %.0f\n", static_cast<double>(peakResidentBytes()) / 1e6);
    return 0;
}

/// Fills the folder with `count` photos of 4000 x 3000 pixels in one chat, each of its own colours.
void makePhotos(const fs::path& folder, int count) {
    if (!ImageIO::setUpImageLibrary()) throw std::runtime_error("the media module cannot be loaded");
    fs::create_directories(folder / "Photos");
    for (int i = 0; i < count; ++i) {
        std::vector<vips::VImage> bands;
        for (int k = 0; k < 3; ++k)
            bands.push_back(vips::VImage::gaussnoise(8, 6, vips::VImage::option()->set("sigma", 70.0)->set("mean", 128.0)->set("seed", i * 3 + k))
                                .resize(500.0, vips::VImage::option()->set("vscale", 500.0)));
        vips::VImage picture = vips::VImage::bandjoin(bands).cast(VIPS_FORMAT_UCHAR).copy(
            vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        picture.jpegsave((folder / "Photos" / ("IMG-" + std::to_string(100000 + i) + ".jpg")).c_str(),
                         vips::VImage::option()->set("Q", 90));
    }
}

int runThumbnails(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) {
        std::fprintf(stderr, "usage: tidlow-bench window-thumbnails DIR [N]\n");
        return 2;
    }
    const fs::path folder = args[0];
    std::error_code error;
    if (!fs::exists(folder, error) || fs::is_empty(folder, error)) makePhotos(folder, args.size() == 2 ? std::stoi(args[1]) : 200);

    int argc = 1;
    char name[] = "tidlow-bench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    Window window(folder);
    if (!window.scanned()) return 1;
    AppModel& model = window.model;
    model.setLargeThresholdMB(0);
    std::printf("files %zu\n", model.allEntries().size());
    ThumbnailStore::shared().clear();
    settle();

    // Every row whose rectangle lies on screen has its picture in the store.
    auto firstScreenDone = [&] {
        EntryListView* list = window.list();
        if (!list) return false;
        const QRect screen = list->viewport()->rect();
        int shown = 0;
        for (int row = 0; row < list->listModel().rowCount(); ++row) {
            const QModelIndex index = list->listModel().index(row, 0);
            if (!list->visualRect(index).intersects(screen)) continue;
            ++shown;
            const Entry* entry = list->listModel().entryAt(index);
            if (!entry || !ThumbnailStore::shared().cached(ThumbnailStore::fileKey(entry->id, ThumbnailView::side)))
                return false;
        }
        return shown > 0;
    };
    MainThreadWatch watch;
    watch.start();
    const double start = monotonicSeconds();
    model.setTab(Tab::large);
    if (!runUntil(firstScreenDone, 120)) return 1;
    const double firstScreen = monotonicSeconds() - start;
    watch.stop();
    std::printf("thumbnails-first-screen-ms %.0f\n", firstScreen * 1000.0);
    std::printf("first-screen-main-thread-max-ms %.1f\n", watch.longestGapMs());
    std::printf("first-screen-main-thread-max-cpu-ms %.1f\n", watch.longestBusyMs());

    // A page down every 50 ms to the end of the list, pictures loading behind.
    EntryListView* list = window.list();
    QScrollBar* bar = list->verticalScrollBar();
    watch.start();
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + bar->pageStep());
        settle(0.05);
    }
    watch.stop();
    std::printf("scroll-pages %d\n", bar->maximum() / std::max(1, bar->pageStep()) + 1);
    std::printf("scroll-max-ms %.1f\n", watch.longestGapMs());
    std::printf("scroll-max-cpu-ms %.1f\n", watch.longestBusyMs());

    // The store full: 2000 pictures, every file at several sides, asked for a round of files at a time.
    const std::vector<Entry> entries = model.allEntries();
    for (int round = 0; ThumbnailStore::shared().count() < ThumbnailStore::capacity && round < 100; ++round) {
        int running = 0;
        for (const Entry& entry : entries) {
            ++running;
            [](std::string file, double side, int* running) -> QCoro::Task<> {
                co_await ThumbnailStore::shared().loadFile(file, side);
                --*running;
            }(entry.id, 41.0 + round * 0.5, &running);
        }
        if (!runUntil([&] { return running == 0; })) return 1;
    }
    std::printf("pictures-kept %d\n", ThumbnailStore::shared().count());
    std::printf("screen-scale %.1f\n", ThumbnailStore::screenScale());
    std::printf("peak-memory-mb %.0f\n", static_cast<double>(peakResidentBytes()) / 1e6);
    tidlow::backgroundPool().waitForDone();
    return 0;
}

const BenchCommand lists("window-lists",
                         "window-lists DIR   Similar, Clutter and Chats tabs: time to result, longest main-thread stall",
                         runLists);
const BenchCommand thumbnails("window-thumbnails",
                              "window-thumbnails DIR [N]   row pictures: first screen, scrolling, memory with 2000",
                              runThumbnails);

} // namespace
} // namespace tidlow::bench

#endif
