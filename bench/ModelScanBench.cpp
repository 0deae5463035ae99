// tidlow-bench model-scan DIR: the model's scan of a folder, as the window runs it, on the main thread's event
// loop: the time from scan() to the ready phase, and the longest stretch in which the main thread did not
// return to its event loop (a 1 ms timer's largest gap between two firings), which is what a user would
// feel as a frozen window. On a busy machine that gap also holds the time the thread waited for a core, so
// the largest amount of the main thread's own processor time between two firings is given as well.
#ifdef TIDLOW_BENCH_HAS_MODEL

#include <cstdio>

#include <QCoreApplication>
#include <QThreadPool>

#include "BenchCommand.h"
#include "platform/BlockingWait.h"
#include "MainThreadWatch.h"
#include "model/AppModel.h"
#include "platform/BackgroundPool.h"

namespace tidlow::bench {
namespace {

int run(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: tidlow-bench model-scan DIR\n");
        return 2;
    }
    int argc = 1;
    char name[] = "tidlow-bench";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);

    AppModel model;
    model.setSource(Source::folder(args[0]));

    MainThreadWatch watch;
    // The first scan fills an empty model; the second replaces equal results, as the rescan after a cleaning
    // action does.
    for (const char* which : {"", "rescan-"}) {
        const double start = monotonicSeconds();
        watch.start();
        blockingWait(model.scan());
        const double ready = monotonicSeconds();
        // The part of the scan after its last wait, up to the ready phase, counts as well.
        watch.stop();
        if (model.phase() != Phase::ready()) {
            std::fprintf(stderr, "the scan did not end ready: %s\n", model.phase().text().c_str());
            return 1;
        }
        if (!*which) {
            std::printf("files %zu\n", model.allEntries().size());
            std::printf("duplicate-groups %zu\n", model.duplicateSections().size());
            std::printf("chats %zu\n", model.chatSections().size());
        }
        std::printf("%sready-seconds %.3f\n", which, ready - start);
        std::printf("%smain-thread-max-ms %.1f\n", which, watch.longestGapMs());
        std::printf("%smain-thread-max-cpu-ms %.1f\n", which, watch.longestBusyMs());
    }

    // The derived lists are computed afresh on every read, that is on every redraw of the lists that show
    // them. Measured once the replaced results have been freed, in the main thread's processor time.
    tidlow::backgroundPool().waitForDone();
    for (AgeFilter filter : {AgeFilter::any, AgeFilter::threeMonths}) {
        model.setAgeFilter(filter);
        model.setLargeThresholdMB(0);
        const char* name = filter == AgeFilter::any ? "any-age" : "older-than-3-months";
        double start = threadCpuSeconds();
        const size_t large = model.largeEntries().entries.size();
        std::printf("large-entries-%s-ms %.1f (%zu entries)\n", name, (threadCpuSeconds() - start) * 1000.0, large);
        start = threadCpuSeconds();
        const size_t chats = model.filteredChats().chats.size();
        std::printf("filtered-chats-%s-ms %.1f (%zu chats)\n", name, (threadCpuSeconds() - start) * 1000.0, chats);
    }
    model.selectAllExtraCopies();
    const double start = threadCpuSeconds();
    const size_t selected = model.selectedEntries().size();
    std::printf("selected-entries-ms %.1f (%zu entries)\n", (threadCpuSeconds() - start) * 1000.0, selected);

    std::printf("peak-memory-mb %.0f\n", static_cast<double>(peakResidentBytes()) / 1e6);
    return 0;
}

const BenchCommand command("model-scan",
                           "model-scan DIR   the model's scan of a folder: time to ready, longest main-thread stall",
                           run);

} // namespace
} // namespace tidlow::bench

#endif
