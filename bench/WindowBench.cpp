// tidlow-bench window DIR: the main window over a scan of DIR, offscreen at 1200 x 800. It scans through the
// model, shows each tab in turn, selects the whole Large & old list (Any size, Any age) and pages through it,
// and prints the longest main-thread stretch of each step, the longest of the whole run and the peak memory.
// The modules are loaded as the program loads them, on a background thread after the window's first paint, so
// the stretches include what that load costs the main thread.
#ifdef TIDLOW_BENCH_HAS_VIEWS
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>

#include "BenchCommand.h"
#include "ContentView.h"
#include "EntryListView.h"
#include "LargeFilesList.h"
#include "MainThreadWatch.h"
#include "MainWindow.h"
#include "ViewText.h"
#include "model/AppModel.h"
#include "platform/MediaModuleLoader.h"
#ifdef TIDLOW_BENCH_HAS_APP
#include "app/ModulePreload.h"
#endif

namespace tidlow::bench {
namespace {

/// Runs the event loop until `condition` holds or `seconds` pass; whether it holds.
template <typename Condition>
bool waitFor(Condition condition, double seconds) {
    const double end = monotonicSeconds() + seconds;
    while (!condition()) {
        if (monotonicSeconds() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

/// Milliseconds that `step` (with the repaint it causes) keeps the main thread; `cpuMs`, when given, receives
/// the thread's own processor time meanwhile (the rest is waiting for a core on a busy machine).
template <typename Step>
double timed(QWidget& window, Step step, double* cpuMs = nullptr) {
    const double start = monotonicSeconds();
    const double startCpu = threadCpuSeconds();
    step();
    QApplication::sendPostedEvents();
    window.repaint();
    if (cpuMs) *cpuMs = (threadCpuSeconds() - startCpu) * 1000.0;
    return (monotonicSeconds() - start) * 1000.0;
}

int run(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: tidlow-bench window DIR\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "tidlow-bench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    AppModel model;
    model.setSource(Source::folder(args[0]));
    MainWindow window(model);
    window.resize(1200, 800);
    MainThreadWatch watch;
    watch.start();
    MainThreadWatch scanWatch;  // the scan alone: its listing in the background, its publishing here
    scanWatch.start();
    const double scanStart = monotonicSeconds();
#ifdef TIDLOW_BENCH_HAS_APP
    preloadModulesAfterFirstPaint(&window);
#endif
    window.show();  // the window scans its source when first shown
    if (!waitFor([&] { return model.phase() == Phase::ready(); }, 3600)) {
        std::fprintf(stderr, "the scan did not end ready\n");
        return 1;
    }
    const double scanSeconds = monotonicSeconds() - scanStart;
    scanWatch.stop();

    // Each step's own longest stretch, with what the event loop does after it (the old list freed, say).
    MainThreadWatch stepWatch;
    const auto settle = [&] {
        const double settled = monotonicSeconds() + 0.05;
        waitFor([&] { return monotonicSeconds() > settled; }, 1);
        stepWatch.stop();
    };
    double tabSwitch = 0;
    for (const Tab tab : model.availableTabs()) {
        double cpu = 0;
        stepWatch.start();
        const double ms = timed(window, [&] { model.setTab(tab); }, &cpu);
        tabSwitch = std::max(tabSwitch, ms);
        // The analyses of Similar and Clutter would run for minutes on a large folder; only the switch counts.
        model.cancelAnalysis();
        settle();
        std::printf("tab-switch-ms %s: %.1f (processor time %.1f), longest stretch %.1f (%.1f)\n",
                    tabTitle(tab).toUtf8().constData(), ms, cpu, stepWatch.longestGapMs(), stepWatch.longestBusyMs());
    }

    model.setTab(Tab::large);
    QApplication::processEvents();
    double filtersCpu = 0;
    stepWatch.start();
    const double filtersMs = timed(window, [&] {
        model.setLargeThresholdMB(0);
        model.setAgeFilter(AgeFilter::any);
    }, &filtersCpu);
    settle();
    std::printf("filters-ms (Any size, Any age): %.1f (processor time %.1f), longest stretch %.1f (%.1f)\n", filtersMs,
                filtersCpu, stepWatch.longestGapMs(), stepWatch.longestBusyMs());
    auto* list = qobject_cast<LargeFilesList*>(window.content()->shownList());
    QPushButton* selectAll = nullptr;
    for (QPushButton* button : list->findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Select All")) selectAll = button;
    stepWatch.start();  // Select All and the paging, with the pictures the rows get meanwhile
    double selectAllCpu = 0;
    const double selectAllMs = timed(window, [&] { selectAll->click(); }, &selectAllCpu);
    const size_t selected = model.selection().size();

    QScrollBar* scroll = list->list()->verticalScrollBar();
    double scrollMax = 0;
    double scrollMaxCpu = 0;
    int pages = 0;
    while (scroll->value() < scroll->maximum()) {
        double cpu = 0;
        scrollMax = std::max(scrollMax, timed(window, [&] {
            scroll->setValue(std::min(scroll->maximum(), scroll->value() + scroll->pageStep()));
        }, &cpu));
        scrollMaxCpu = std::max(scrollMaxCpu, cpu);
        ++pages;
        QApplication::processEvents();
    }
    stepWatch.stop();
    watch.stop();
    // No time when the module was loaded during the run, as it should be.
    const double askedForModule = monotonicSeconds();
    const bool moduleLoaded = mediaModule() != nullptr;
    const double moduleWaitMs = (monotonicSeconds() - askedForModule) * 1000.0;

    std::printf("entries: %zu  selected: %zu  pages: %d  scan: %.1f s\n", model.allEntries().size(), selected, pages,
                scanSeconds);
    std::printf("scan-main-thread-max-ms: %.1f (processor time %.1f)\n", scanWatch.longestGapMs(),
                scanWatch.longestBusyMs());
    std::printf("tab-switch-max-ms: %.1f\n", tabSwitch);
    std::printf("select-all-ms: %.1f (processor time %.1f)\n", selectAllMs, selectAllCpu);
    std::printf("scroll-max-ms: %.1f (longest processor time of a page %.1f)\n", scrollMax, scrollMaxCpu);
    std::printf("select-all-and-scroll-main-thread-max-ms: %.1f (processor time %.1f)\n", stepWatch.longestGapMs(),
                stepWatch.longestBusyMs());
    std::printf("main-thread-max-ms: %.1f (processor time %.1f)\n", watch.longestGapMs(), watch.longestBusyMs());
    std::printf("media module %s during the run (asking for it after took %.1f ms)\n",
                moduleLoaded ? "loaded" : "missing", moduleWaitMs);
    std::printf("peak-rss-mb: %.0f\n", static_cast<double>(peakResidentBytes()) / 1e6);
    return 0;
}

const BenchCommand command("window", "window DIR   the main window over a scan of DIR: tab switch, select all, "
                                     "scrolling, main-thread stretches, peak memory",
                           run);

} // namespace
} // namespace tidlow::bench

#endif
