// tidlow-bench make-pictures DIR N, photos-scan DIR, photos-duplicates DIR: a Pictures library of N files of
// which a tenth are WhatsApp items, and the Photos source listing it and grouping the duplicates of its
// WhatsApp items, on the main thread's event loop as the application runs them.
#ifdef TIDLOW_BENCH_HAS_MODEL

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include "BenchCommand.h"
#include "platform/BlockingWait.h"
#include "Parallel.h"
#include "photos/LibraryPhotosSource.h"
#include "photos/PicturesLibrary.h"

namespace tidlow::bench {
namespace {

namespace fs = std::filesystem;

// The whole plan is built first, on one thread, so that the files can then be written in parallel.
// `size` is in bytes and `modified` in seconds since the epoch.
struct PlannedPicture {
    std::string path;
    int64_t size;
    uint64_t seed;  ///< copies share their original's seed, hence its bytes
    double modified;
};

/// Random bytes of `size` from `seed`: dense up to 64 KiB, beyond that 4 KiB at the start of every 64 KiB
/// block and holes between, so that a large library takes little disk.
bool writePicture(const PlannedPicture& picture) {
    // O_TRUNC lets a rerun overwrite an older library.
    const int fd = ::open(picture.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::mt19937_64 random(picture.seed);
    std::vector<uint64_t> block(64 * 1024 / 8);
    bool ok = true;
    // One step per 64 KiB block. For a size of 200,000, it writes 65,536 bytes at 0, then 4,096 at
    // 65,536 and at 131,072, and 3,392 at 196,608.
    for (int64_t at = 0; ok && at < picture.size; at += 64 * 1024) {
        const int64_t dense = at == 0 ? 64 * 1024 : 4 * 1024;
        const auto length = static_cast<size_t>(std::min<int64_t>(dense, picture.size - at));
        // Whole words are filled, rounding up. The byte stream depends only on the seed and the
        // size, so a copy with both equal gets identical contents.
        for (size_t i = 0; i < (length + 7) / 8; ++i) block[i] = random();
        ok = ::pwrite(fd, block.data(), length, at) == static_cast<ssize_t>(length);
    }
    // Sets the final length, so the gaps read as zeros. It also extends files whose end falls in a
    // gap: a size of 70,000 stops writing at 69,632.
    ok = ok && ::ftruncate(fd, picture.size) == 0;
    // UTIME_OMIT leaves the access time as it is; only the modification time is set, in whole
    // seconds.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(picture.modified), 0}};
    ::futimens(fd, times);
    return ::close(fd) == 0 && ok;
}

// A wrong argument count returns 2 with no message. Sizes are lognormal, with medians of 350 kB
// for camera photos, 110 kB for chat photos, 20 kB for stickers and 1.2 MB for videos, each then
// clamped.
int runMakePictures(const std::vector<std::string>& args) {
    if (args.size() != 2) return 2;
    const fs::path root = args[0];
    const int64_t count = std::stoll(args[1]);
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    std::lognormal_distribution<double> cameraSize(std::log(350e3), 0.6), chatPhotoSize(std::log(110e3), 0.6),
        stickerSize(std::log(20e3), 0.5), videoSize(std::log(1.2e6), 0.8);
    // A fixed "now" keeps the library the same whatever day it is built. Dates fall within three
    // years before it.
    const double now = 1'700'000'000.0, threeYears = 3 * 365.25 * 86400;

    std::vector<PlannedPicture> pictures;
    std::vector<size_t> whatsAppOriginals;
    int64_t whatsAppNumber = 0;
    for (int64_t i = 0; i < count; ++i) {
        const double modified = std::floor(now - unit(random) * threeYears);
        const time_t seconds = static_cast<time_t>(modified);
        // UTC, so that folder names and dates do not depend on the local time zone.
        std::tm day{};
        ::gmtime_r(&seconds, &day);
        char date[16];
        std::strftime(date, sizeof date, "%Y%m%d", &day);
        // Indices 0, 10, 20 and so on become WhatsApp items; the rest go under Camera/YYYY/MM.
        if (i % 10 != 0) {  // nine in ten: the camera's photos, one folder per month
            char folder[16];
            std::strftime(folder, sizeof folder, "%Y/%m", &day);
            pictures.push_back({(root / "Camera" / folder / ("DSC_" + std::to_string(i) + ".jpg")).string(),
                                static_cast<int64_t>(std::clamp(cameraSize(random), 50e3, 8e6)), random(), modified});
            continue;
        }
        // One in ten: a WhatsApp item, a fifth of them forwarded copies of another.
        const std::string number = "-" + std::string(date) + "-WA" + std::to_string(whatsAppNumber++);
        // The first WhatsApp item (i = 0) cannot be a copy, because no original exists yet.
        if (!whatsAppOriginals.empty() && unit(random) < 0.2) {
            // The copy keeps the original's seed and size, hence its bytes, and the first three
            // letters of its name. It takes a new number and date. Copies are never added to
            // whatsAppOriginals, so each copy is of an original.
            PlannedPicture copy = pictures[whatsAppOriginals[random() % whatsAppOriginals.size()]];
            const std::string extension = fs::path(copy.path).extension().string();
            const std::string prefix = fs::path(copy.path).filename().string().substr(0, 3);
            copy.path = (root / "WhatsApp" / (prefix + number + extension)).string();
            copy.modified = modified;
            pictures.push_back(copy);
            continue;
        }
        // 70% chat photos, 15% stickers and 15% videos.
        const double kind = unit(random);
        const auto [prefix, extension, size] =
            kind < 0.7    ? std::tuple{"IMG", ".jpg", chatPhotoSize(random)}
            : kind < 0.85 ? std::tuple{"STK", ".webp", stickerSize(random)}
                          : std::tuple{"VID", ".mp4", videoSize(random)};
        // The index the new picture is about to take.
        whatsAppOriginals.push_back(pictures.size());
        pictures.push_back({(root / "WhatsApp" / (prefix + number + extension)).string(),
                            static_cast<int64_t>(std::clamp(size, 3e3, 40e6)), random(), modified});
    }
    // Folders are created serially, before the parallel writes.
    for (const PlannedPicture& picture : pictures) fs::create_directories(fs::path(picture.path).parent_path());
    std::atomic<int64_t> failures{0};
    Parallel::forEach(static_cast<int64_t>(pictures.size()), [&](int64_t i) {
        if (!writePicture(pictures[static_cast<size_t>(i)])) ++failures;
    });
    // `whatsAppNumber` counts originals and copies alike.
    std::printf("files %zu\nwhatsapp items %lld\n", pictures.size(), static_cast<long long>(whatsAppNumber));
    return failures > 0 ? 1 : 0;
}

/// Runs `body` on a fresh application's event loop over the Pictures library at `folder`.
template <typename Body>
int onEventLoop(const std::string& folder, Body body) {
    // argc and argv outlive `application`, since QCoreApplication keeps references to them.
    int argc = 1;
    char name[] = "tidlow-bench";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    LibraryPhotosSource source(std::make_shared<PicturesLibrary>(folder, nullptr));
    // An exception from `body` becomes exit status 1 with its message.
    try {
        body(source);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
    return 0;
}

int runPhotosScan(const std::vector<std::string>& args) {
    // Takes either DIR alone or DIR --threads N; anything else returns 2. Only the scan is timed.
    if (args.size() != 1 && !(args.size() == 3 && args[1] == "--threads")) return 2;
    // A count below 1 becomes 1.
    if (args.size() == 3) Parallel::setWorkerCount(std::max(1, std::stoi(args[2])));
    return onEventLoop(args[0], [](LibraryPhotosSource& source) {
        const double start = monotonicSeconds();
        const std::vector<PhotoItem> items = blockingWait(source.scan());
        std::printf("items %zu\nseconds %.3f\n", items.size(), monotonicSeconds() - start);
    });
}

// Listing and grouping are timed separately. stdout gets the totals, and stderr the split and the
// peak memory.
int runPhotosDuplicates(const std::vector<std::string>& args) {
    if (args.size() != 1) return 2;
    return onEventLoop(args[0], [](LibraryPhotosSource& source) {
        const double start = monotonicSeconds();
        const std::vector<PhotoItem> items = blockingWait(source.scan());
        const double listed = monotonicSeconds();
        const auto groups = blockingWait(source.duplicateGroups(items));
        const double end = monotonicSeconds();
        long long extras = 0;
        // Extras are summed over all groups.
        for (const auto& group : groups) extras += static_cast<long long>(group.extras.size());
        std::printf("groups %zu\nextras %lld\nseconds %.3f\n", groups.size(), extras, end - start);
        std::fprintf(stderr, "items %zu, listing %.3f s, grouping %.3f s, peak memory %lld bytes\n", items.size(),
                     listed - start, end - listed, peakResidentBytes());
    });
}

// Three subcommands share the pieces above.
const BenchCommand makePicturesCommand(
    "make-pictures", "make-pictures DIR N  build a Pictures library of N files, a tenth of them WhatsApp items",
    runMakePictures);
const BenchCommand photosScanCommand("photos-scan",
                                     "photos-scan DIR [--threads N]  list the WhatsApp items of the library at DIR",
                                     runPhotosScan);
const BenchCommand photosDuplicatesCommand(
    "photos-duplicates", "photos-duplicates DIR  list the WhatsApp items of DIR and group their duplicates",
    runPhotosDuplicates);

} // namespace
} // namespace tidlow::bench

#endif
