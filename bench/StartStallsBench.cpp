// tidlow-bench start-stalls HOME [SECONDS]: the program's start on HOME (a home made by make-sample-home) as
// `tidlow` runs it: the application, its main window once the session bus probe has answered, the modules
// loaded on a background thread after the window's first paint, the first scan and the rows' pictures. Prints
// every stretch of 30 ms or more in which the main thread stayed away from its event loop, from the window's
// opening until SECONDS (default 5) after its first paint, with the longest (wall clock, and the thread's own
// processor time), each timed from the first paint; then whether the modules were loaded within that time.
// Settings, data, cache and runtime folders are fresh ones of each run. Offscreen unless QT_QPA_PLATFORM
// says otherwise (run it under Xvfb with QT_QPA_PLATFORM=xcb for a real display).
#if defined(TIDLOW_BENCH_HAS_VIEWS) && defined(TIDLOW_BENCH_HAS_APP)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "BenchCommand.h"
#include "MainThreadWatch.h"
#include "app/ModulePreload.h"
#include "app/TidlowApp.h"
#include "desktop/PdfModule.h"
#include "desktop/SessionBusProbe.h"
#include "platform/MediaModuleLoader.h"
#include "views/MediaPlayer.h"

namespace tidlow::bench {
namespace {

namespace fs = std::filesystem;

/// Notes when the watched widget is first painted.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && at == 0) at = monotonicSeconds();
        return false;
    }
    double at = 0;
};

int run(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) {
        std::fprintf(stderr, "usage: tidlow-bench start-stalls HOME [SECONDS]\n");
        return 2;
    }
    const double seconds = args.size() > 1 ? std::stod(args[1]) : 5.0;
    char pattern[] = "/tmp/tidlow-start-stalls.XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path work = pattern;
    const fs::path home = fs::absolute(args[0]);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1);
    fs::create_directories(work / "runtime");
    fs::permissions(work / "runtime", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (work / "runtime").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    const double start = monotonicSeconds();
    int result = 0;
    {
        // As main() does it: the bus asked before Qt starts, then the window opened at once.
        SessionBusProbe::shared();
        int argc = 1;
        char name[] = "tidlow";
        char* argv[] = {name, nullptr};
        QApplication application(argc, argv);
        QApplication::setOrganizationName(QStringLiteral("Tidlow"));
        QApplication::setApplicationName(QStringLiteral("Tidlow"));
        TidlowApp app;
        MainThreadWatch watch;
        FirstPaint firstPaint;
        const double opened = monotonicSeconds();
        watch.start();
        QWidget* window = app.openWindow(QStringLiteral("main"));
        window->installEventFilter(&firstPaint);
        preloadModulesAfterFirstPaint(window);
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (firstPaint.at > 0 && monotonicSeconds() > firstPaint.at + seconds) application.quit();
            if (monotonicSeconds() > start + seconds + 60) application.quit();
        });
        poll.start();
        QApplication::exec();
        watch.stop();
        if (firstPaint.at == 0) {
            std::fprintf(stderr, "the window was never painted\n");
            result = 1;
        } else {
            // Already loaded when the preload finished within the run: then these take no time.
            const double asked = monotonicSeconds();
            const bool loaded = playerModule() && mediaModule() && pdfModule();
            const double waited = (monotonicSeconds() - asked) * 1000.0;
            std::printf("window opened %.3f s after the start, first paint %.3f s after\n", opened - start,
                        firstPaint.at - opened);
            for (const MainThreadWatch::Stretch& stretch : watch.longStretches())
                std::printf("stretch %.1f ms (processor time %.1f) ending %.3f s after the first paint\n",
                            stretch.seconds * 1000.0, stretch.cpuSeconds * 1000.0, stretch.end - firstPaint.at);
            std::printf("main-thread-max-ms: %.1f (processor time %.1f), ending %.3f s after the first paint\n",
                        watch.longestGapMs(), watch.longestBusyMs(), watch.longestGapEnd() - firstPaint.at);
            std::printf("modules %s, asking for them at the end took %.1f ms\n", loaded ? "loaded" : "missing", waited);
        }
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return result;
}

const BenchCommand command("start-stalls", "start-stalls HOME [SECONDS]   the program's start on HOME: the main "
                                           "thread's long stretches until SECONDS after the first paint",
                           run);

} // namespace
} // namespace tidlow::bench

#endif
