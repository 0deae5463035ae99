// tidlow-bench scan DIR, tidlow-bench duplicates DIR: the media scanner and the exact-duplicate finder on a
// folder, timed with a warm page cache left to the caller.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "BenchCommand.h"
#include "DuplicateFinder.h"
#include "MediaScanner.h"
#include "platform/DirectoryEnumerator.h"

namespace tidlow::bench {
namespace {

int runScan(const std::vector<std::string>& args) {
    if (args.size() != 1) return 2;
    try {
        const double start = monotonicSeconds();
        const std::vector<MediaItem> items = MediaScanner().scan(args[0]);
        const double seconds = monotonicSeconds() - start;
        const ScanSummary summary = ScanSummary::fromItems(items);
        std::printf("files %lld\nbytes %lld\nseconds %.3f\n", static_cast<long long>(summary.fileCount),
                    static_cast<long long>(summary.totalBytes), seconds);
        std::fprintf(stderr, "peak memory %lld bytes\n", peakResidentBytes());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "scan failed: %s\n", error.what());
        return 1;
    }
    return 0;
}

/// The walk under the scan on its own: every regular file met, nothing kept. Measures what the walk costs
/// apart from building the items.
int runWalk(const std::vector<std::string>& args) {
    if (args.size() != 1) return 2;
    long long files = 0, bytes = 0;
    const double start = monotonicSeconds();
    const bool walked = DirectoryEnumerator::forEachRegularFile(
        args[0], [](std::string_view name, const FileIdentity&) { return !DirectoryEnumerator::isPackage(name); },
        [&](const std::string&, std::string_view, const RegularFileValues& values) {
            ++files;
            bytes += values.fileSize.value_or(0);
        });
    const double seconds = monotonicSeconds() - start;
    if (!walked) {
        std::fprintf(stderr, "walk failed: cannot open %s\n", args[0].c_str());
        return 1;
    }
    std::printf("files %lld\nbytes %lld\nseconds %.3f\n", files, bytes, seconds);
    return 0;
}

/// With --groups, also lists every group's members (keeper first), one path a line, groups apart by an
/// empty line: the form jdupes prints, so the two can be compared.
int runDuplicates(const std::vector<std::string>& args) {
    const bool listGroups = args.size() == 2 && args[0] == "--groups";
    if (args.size() != 1 && !listGroups) return 2;
    try {
        const double start = monotonicSeconds();
        const std::vector<MediaItem> items = MediaScanner().scan(args.back());
        const auto groups = DuplicateFinder::fileGroups(items);
        const double seconds = monotonicSeconds() - start;
        long long extras = 0, reclaimable = 0;
        for (const auto& group : groups) {
            extras += static_cast<long long>(group.extras.size());
            reclaimable += group.reclaimableBytes();
        }
        if (listGroups) {
            for (const auto& group : groups) {
                for (const MediaItem& member : group.all()) std::printf("%s\n", member.url.c_str());
                std::printf("\n");
            }
            return 0;
        }
        std::printf("groups %zu\nextras %lld\nreclaimable %lld\nseconds %.3f\n", groups.size(), extras, reclaimable,
                    seconds);
        std::fprintf(stderr, "files %zu, peak memory %lld bytes\n", items.size(), peakResidentBytes());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "duplicates failed: %s\n", error.what());
        return 1;
    }
    return 0;
}

const BenchCommand scanCommand("scan", "scan DIR                   scan a folder: files, bytes, seconds", runScan);
const BenchCommand walkCommand("walk", "walk DIR                   the scan's folder walk alone: files, bytes, seconds",
                               runWalk);
const BenchCommand duplicatesCommand(
    "duplicates", "duplicates [--groups] DIR  scan and group exact duplicates: groups, extras, reclaimable, seconds",
    runDuplicates);

} // namespace
} // namespace tidlow::bench
