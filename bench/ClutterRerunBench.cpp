// tidlow-bench clutter-rerun DIR [--seed]: the model's clutter analysis run again over a folder whose photos
// are all measured already. It scans DIR as a folder source, runs `findClutter()` once to measure every photo
// (or, with --seed, first remembers made-up traits for every listed photo, to reach folders far larger than
// one could measure), then runs it again and prints what the rerun opened, how long it took, and the longest
// stretch in which the main thread did not get back to its event loop. The analysis cache lives in a
// temporary data folder, so the first run starts from an empty cache and the user's own is never touched.
#ifdef TIDLOW_BENCH_HAS_MODEL

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include "BenchCommand.h"
#include "platform/BlockingWait.h"
#include "Log.h"
#include "MainThreadWatch.h"
#include "model/AnalysisCache.h"
#include "model/AppModel.h"

namespace tidlow::bench {
namespace {

namespace fs = std::filesystem;

/// Traits shaped like those of chat photos: a third with text, a few dark or soft ones, so that every step of
/// the classification and a few sections have work to do.
AnalysisCache::TraitsByKey madeUpTraits(const AppModel& model) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    AnalysisCache::TraitsByKey traits;
    for (const auto& [path, item] : model.files()) {
        if (item.kind != MediaKind::image) continue;
        ImageTraits made;
        made.width = 800 + static_cast<int64_t>(random() % 3000);
        made.height = 800 + static_cast<int64_t>(random() % 3000);
        if (random() % 3 == 0) made.text = "forwarded many times please share this with everyone you know today";
        made.textCoverage = made.text.empty() ? 0 : unit(random) * 0.2;
        made.sharpness = unit(random) * 0.02;
        made.brightness = unit(random);
        traits.emplace(item.cacheKey(), std::move(made));
    }
    return traits;
}

/// Watches one run of the analysis: its progress reports and the main thread's absences from its event loop.
struct RunWatch {
    std::vector<AnalysisProgress> reports;
    MainThreadWatch mainThread;
};

/// Runs the analysis once; the seconds it took.
double runClutter(AppModel& model, RunWatch& watch) {
    const auto connection = QObject::connect(&model, &AppModel::analysisProgressChanged, [&] {
        if (model.analysisProgress()) watch.reports.push_back(*model.analysisProgress());
    });
    watch.mainThread.start();
    const double start = monotonicSeconds();
    blockingWait(model.findClutter());
    const double seconds = monotonicSeconds() - start;
    watch.mainThread.stop();
    QObject::disconnect(connection);
    return seconds;
}

int run(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--seed")) {
        std::fprintf(stderr, "usage: tidlow-bench clutter-rerun DIR [--seed]\n");
        return 2;
    }
    const bool seed = args.size() == 2;

    char dataTemplate[] = "/tmp/tidlow-bench-data-XXXXXX";
    if (!mkdtemp(dataTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dataFolder = dataTemplate;
    setenv("XDG_DATA_HOME", dataFolder.c_str(), 1);

    // The measurement logs how many photos it opened: "measured N photos, M remembered".
    std::mutex lock;
    std::vector<std::string> clutterLines;
    const LogSink previousSink = setLogSink([&](const LogLine& line) {
        std::lock_guard guard(lock);
        if (line.category == "clutter") clutterLines.push_back(line.message);
    });

    int argc = 1;
    char name[] = "tidlow-bench";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    int result = 0;
    {
        AppModel model;
        model.setSource(Source::folder(args[0]));
        blockingWait(model.scan());
        if (model.phase() != Phase::ready()) {
            std::fprintf(stderr, "the scan did not end ready: %s\n", model.phase().text().c_str());
            setLogSink(previousSink);
            fs::remove_all(dataFolder);
            return 1;
        }
        std::printf("files %zu\n", model.files().size());

        if (seed) {
            const double start = monotonicSeconds();
            blockingWait(AnalysisCache::shared().remember(madeUpTraits(model)));
            std::printf("seeded-seconds %.3f\n", monotonicSeconds() - start);
        } else {
            RunWatch first;
            const double seconds = runClutter(model, first);
            std::printf("first-run-seconds %.3f\n", seconds);
            std::printf("first-run-log %s\n", clutterLines.empty() ? "-" : clutterLines.back().c_str());
        }

        RunWatch rerun;
        const size_t linesBefore = clutterLines.size();
        const double seconds = runClutter(model, rerun);
        std::printf("rerun-seconds %.3f\n", seconds);
        std::printf("rerun-log %s\n", clutterLines.size() > linesBefore ? clutterLines.back().c_str() : "-");
        if (!rerun.reports.empty())
            std::printf("rerun-first-progress %lld/%lld\n", static_cast<long long>(rerun.reports.front().done),
                        static_cast<long long>(rerun.reports.front().total));
        std::printf("rerun-progress-reports %zu\n", rerun.reports.size());
        std::printf("rerun-main-thread-max-ms %.1f\n", rerun.mainThread.longestGapMs());
        std::printf("rerun-main-thread-max-cpu-ms %.1f\n", rerun.mainThread.longestBusyMs());
        size_t listed = 0;
        if (model.clutterSections())
            for (const ClutterSection& section : *model.clutterSections()) listed += section.entries.size();
        std::printf("clutter-sections %zu\n", model.clutterSections() ? model.clutterSections()->size() : 0);
        std::printf("clutter-photos %zu\n", listed);
        // Opening no photo means every one was known before any work: the first report is (total, total).
        const bool openedNone = !rerun.reports.empty() && rerun.reports.front().done == rerun.reports.front().total;
        std::printf("rerun-opened-no-photo %s\n", openedNone ? "yes" : "no");
        if (!openedNone) result = 1;
    }
    std::printf("peak-memory-mb %.0f\n", static_cast<double>(peakResidentBytes()) / 1e6);
    setLogSink(previousSink);
    fs::remove_all(dataFolder);
    return result;
}

const BenchCommand command("clutter-rerun",
                           "clutter-rerun DIR [--seed]   the clutter analysis again over measured photos: opened, time",
                           run);

} // namespace
} // namespace tidlow::bench

#endif
