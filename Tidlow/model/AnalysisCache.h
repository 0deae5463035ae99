#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "PhotoPrint.h"
#include "StoredTraits.h"

class QThreadPool;

namespace tidlow {

/// Remembers, between launches, the per-photo measurements of scanned files that the clutter and look-alike
/// analyses need, keyed by `MediaItem::cacheKey`: the image traits of every photo measured so far (file
/// "analysis.json", at most `StoredTraits::capacity` keys, halved beyond that) and the feature prints of the
/// photos of the last look-alike analysis (file "prints.plist", a binary property list). Library photos never
/// use it.
///
/// All reads and writes run one at a time, in the order they were asked for, on a thread of the cache's own
/// (never on the caller's thread); each operation returns a task that the caller awaits and that resumes on
/// the caller's thread, which must run an event loop. Maps go in and come out by value. Each file is read at
/// most once per cache object, on the first operation that needs it; from then on the memory is the truth. A
/// missing, unreadable or broken file counts as empty (traits of version 2, no prints) and is replaced by the
/// next save. A failed save is logged (category "cache") and otherwise ignored.
class AnalysisCache {
public:
    using TraitsByKey = std::map<std::string, ImageTraits>;
    using PrintsByKey = std::map<std::string, PhotoPrint>;

    /// The one instance of the application, made on first use and kept until the process ends. Its folder is
    /// "Tidlow" in the user's data folder (QStandardPaths::GenericDataLocation, beside "history.json"),
    /// looked up on each use.
    static AnalysisCache& shared();

    /// A cache whose files live in `folder`; without one, in the folder that `shared` uses.
    explicit AnalysisCache(std::optional<std::filesystem::path> folder = std::nullopt);
    /// Waits for operations already asked for.
    ~AnalysisCache();
    AnalysisCache(const AnalysisCache&) = delete;
    AnalysisCache& operator=(const AnalysisCache&) = delete;

    /// All known traits by cache key, reading the traits file first if this cache has not yet.
    QCoro::Task<TraitsByKey> traits();
    /// Adds the entries whose keys are new (known keys keep their remembered traits), halves the cache past
    /// its capacity, and saves the traits file when something was added.
    QCoro::Task<> remember(TraitsByKey traits);
    /// The remembered prints by cache key, reading the prints file first if this cache has not yet.
    QCoro::Task<PrintsByKey> prints();
    /// Replaces all remembered prints by `prints` and saves the prints file, unless `prints` equals what is
    /// remembered already. Does not read the prints file.
    QCoro::Task<> remember(PrintsByKey prints);

    /// The folder of the two files: the one given, or "Tidlow" in the user's data folder.
    std::filesystem::path folder() const;

private:
    std::filesystem::path fileURL() const;
    std::filesystem::path printsFileURL() const;
    /// The following run on the cache's thread only.
    void loadTraitsIfNeeded();
    void loadPrintsIfNeeded();
    void save(const StoredTraits& stored) const;
    void savePrints(const PrintsByKey& prints) const;

    std::optional<std::filesystem::path> folder_;
    std::unique_ptr<QThreadPool> thread_;   ///< one thread: operations never overlap
    std::optional<StoredTraits> stored_;
    std::optional<PrintsByKey> storedPrints_;
};

} // namespace tidlow
