// tidlow-bench monitor-check HOME: one check of the size monitor over a home folder whose WhatsApp media
// folders hold the files (make them with `tidlow-bench make-corpus HOME/Library/Group
// Containers/group.net.whatsapp.WhatsApp.shared/Message/Media N`), run on the main thread's event loop as the
// program runs it: the files under the media folders, the time from check() to its end, and the longest
// stretch in which the main thread did not return to its event loop. Settings go to a temporary folder, so no
// reminder of the user's is read or written.
#ifdef TIDLOW_BENCH_HAS_MODEL

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "BenchCommand.h"
#include "platform/BlockingWait.h"
#include "MainThreadWatch.h"
#include "WhatsAppLocation.h"
#include "model/SizeMonitor.h"
#include "platform/Notifier.h"
#include "platform/DirectoryEnumerator.h"

namespace tidlow::bench {
namespace {

namespace fs = std::filesystem;

// No reminder is due with the limit 0 of fresh settings; should one be asked for, it goes nowhere.
class SilentNotifier : public Notifier {
public:
    QCoro::Task<std::optional<std::string>> post(Notification) override { co_return std::nullopt; }
};

int64_t countFiles(const fs::path& home) {
    int64_t files = 0;
    for (WhatsAppLocation location : allWhatsAppLocations)
        DirectoryEnumerator::forEachRegularFile(mediaFolder(location, home), {},
                                                [&files](const std::string&, std::string_view,
                                                         const RegularFileValues&) { ++files; });
    return files;
}

int run(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: tidlow-bench monitor-check HOME\n");
        return 2;
    }
    const fs::path home = fs::absolute(args[0]);
    QTemporaryDir settings;
    ::setenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit().constData(), 1);
    int argc = 1;
    char name[] = "tidlow-bench";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);

    SizeMonitor monitor(home, std::make_unique<SilentNotifier>());
    MainThreadWatch watch;
    const double start = monotonicSeconds();
    watch.start();
    blockingWait(monitor.check());
    watch.stop();
    const double seconds = monotonicSeconds() - start;
    // Counted after the check, so that a check on a cold cache finds it cold.
    std::printf("files %lld\n", static_cast<long long>(countFiles(home)));
    std::printf("bytes %lld\n", static_cast<long long>(monitor.total()));
    std::printf("seconds %.3f\n", seconds);
    std::printf("main-thread-max-ms %.1f\n", watch.longestGapMs());
    std::printf("main-thread-max-cpu-ms %.1f\n", watch.longestBusyMs());
    return 0;
}

const BenchCommand command("monitor-check",
                           "monitor-check HOME   one size check of the WhatsApp folders under HOME: time, longest "
                           "main-thread stall",
                           run);

} // namespace
} // namespace tidlow::bench

#endif
