// tidlow-bench history N: what the cleaning history costs as it grows to its cap.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "BenchCommand.h"
#include "CleaningHistory.h"

namespace tidlow::bench {
namespace {

namespace fs = std::filesystem;

/// A record shaped like one the application writes for a trashed chat photo.
CleaningRecord sampleRecord(int64_t index) {
    // Index 5 gives "IMG-20240106-WA0005.jpg"; the day repeats every 28 records and the counter
    // every 10,000.
    const std::string name = fmt::format("IMG-20240{}-WA{:04}.jpg", 101 + index % 28, index % 10000);
    const std::string place = fmt::format("Family chat {}", index % 40);
    // Sizes grow by 7 bytes and dates by 1.25 s per index, so later records are larger and newer.
    return CleaningRecord(CleaningRecord::Action::trashed, name, place, 150000 + index * 7,
                          fmt::format("/home/someone/WhatsApp/Media/{}/{}", place, name),
                          fmt::format("/home/someone/.local/share/Trash/files/{}", name),
                          Date::fromReference(7.0e8 + static_cast<double>(index) * 1.25), Uuid::random());
}

int run(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: tidlow-bench history N [BATCH]\n");
        return 2;
    }
    const int64_t count = std::stoll(args[0]);
    const int64_t batchSize = args.size() > 1 ? std::stoll(args[1]) : 100;
    std::string pattern = (fs::temp_directory_path() / "tidlow-bench-history-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path file = fs::path(pattern) / "history.json";

    const double start = monotonicSeconds();
    int64_t adds = 0;
    double slowestAdd = 0;
    {
        CleaningHistory store(file);
        // The last batch may be short: 250 records in batches of 100 give adds of 100, 100 and 50,
        // three adds in all.
        for (int64_t first = 0; first < count; first += batchSize) {
            std::vector<CleaningRecord> batch;
            for (int64_t i = first; i < std::min(count, first + batchSize); ++i) batch.push_back(sampleRecord(i));
            const double before = monotonicSeconds();
            store.add(std::move(batch));
            slowestAdd = std::max(slowestAdd, monotonicSeconds() - before);
            ++adds;
        }
    }
    const double added = monotonicSeconds();
    size_t readBack = 0;
    {
        CleaningHistory fresh(file);
        // When the history stops at its cap, this can be fewer than `count`; both are printed.
        readBack = fresh.records().size();
    }
    const double read = monotonicSeconds();

    // Single-record adds to the store just read, as each compressed file makes. The first one after loading
    // also encodes every record read; the later ones (averaged over 20) encode only the new record.
    CleaningHistory full(file);
    // Reading the records here, outside the timing, keeps the load out of the first add's figure.
    full.records();
    const double firstStart = monotonicSeconds();
    // Indexes past `count` give records not yet in the store.
    full.add({sampleRecord(count)});
    const double firstAdd = monotonicSeconds() - firstStart;
    const double atCapStart = monotonicSeconds();
    for (int i = 1; i <= 20; ++i) full.add({sampleRecord(count + i)});
    const double laterAdd = (monotonicSeconds() - atCapStart) / 20;

    std::printf("records %lld in %lld adds of %lld, kept %zu, file %lld bytes\n", static_cast<long long>(count),
                static_cast<long long>(adds), static_cast<long long>(batchSize), readBack,
                static_cast<long long>(fs::file_size(file)));
    std::printf("adding: %.3f s (%.2f ms per add on average, slowest %.2f ms)\n", added - start,
                adds ? (added - start) * 1000 / static_cast<double>(adds) : 0.0, slowestAdd * 1000);
    std::printf("reading back in a fresh store: %.3f s\n", read - added);
    // The size is read after the 21 single adds.
    std::printf("one record added to a store of %zu records: first add after loading %.2f ms, later adds %.2f ms\n",
                full.records().size(), firstAdd * 1000, laterAdd * 1000);
    std::printf("peak memory %.1f MB\n", static_cast<double>(peakResidentBytes()) / 1e6);
    // This covers the batched adds and the read-back, not the single-record adds.
    std::printf("seconds %.3f\n", read - start);
    fs::remove_all(pattern);
    return 0;
}

const BenchCommand command("history", "history N [BATCH]: add N records in batches (100), read them back", run);

} // namespace
} // namespace tidlow::bench
