// AppModel's clutter and look-alike analyses: measuring the photos of the current scan in the background,
// remembering the measurements of scanned files in the analysis cache, and publishing sections only while the
// scan they started from is still the current one. Also the progress function handed to every measurement and
// the user's Cancel.
#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QFuture>
#include <QMetaObject>
#include <QPointer>
#include <QPromise>
#include <QCoro/QCoroFuture>

#include "ClutterAnalyzer.h"
#include "Log.h"
#include "Parallel.h"
#include "SimilarityFinder.h"
#include "model/AnalysisCache.h"
#include "model/AppModel.h"
#include "model/EntryIdOrder.h"
#include "model/ScanResults.h"
#include "photos/PhotosSource.h"
#include "platform/Background.h"

// Every awaited operation is first made into a named task and then awaited: GCC 12 may destroy the
// temporaries of a co_await expression (here: the lists and functions handed to the work) twice.

namespace tidlow {

namespace {

using Progress = std::function<void(int64_t done, int64_t total)>;
using StopTest = std::function<bool()>;
/// Clutter kinds of the scanned photos that are clutter, by path.
using KindsById = std::unordered_map<std::string, std::set<ClutterKind>>;
/// Look-alike groups as lists of entry ids.
using IdGroups = std::vector<std::vector<std::string>>;

/// Whether the progress function passes (done, total) on to the model: never for a total below 1; always for
/// the last count; otherwise for every count below a total of 100 and for every hundredth of a larger total, so
/// that a measurement of many thousands of photos posts about a hundred reports, never more than about 200.
bool reportsProgress(int64_t done, int64_t total) {
    if (total < 1) return false;
    if (done == total) return true;
    const int64_t step = total >= 100 ? total / 100 : 1;
    return done % step == 0;
}

StopTest stopTestOn(std::shared_ptr<StopFlag> flag) {
    return [flag = std::move(flag)] { return flag->isStopped(); };
}

/// Resumes once the main thread has run every job posted to it before. Each analysis waits for this once its
/// measurement has returned, so that every report of the measurement lands before the analysis publishes and
/// clears the progress, never after: the measurement's threads post their reports and then finish, and the
/// awaiting coroutine may go on before those jobs have run (a task already finished is not awaited through the
/// event loop); the Photos library may answer right after its last report.
QCoro::Task<> afterPostedJobs() {
    QPromise<void> jobsRun;
    jobsRun.start();
    QFuture<void> finished = jobsRun.future();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&jobsRun] { jobsRun.finish(); }, Qt::QueuedConnection);
    co_await finished;
}

/// Logs why an analysis ended early. The user sees no error: the list stays absent and can be started again.
void logFailure(const char* category, const char* analysis, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        Logger(category).error("{} failed: {}", analysis, error.what());
    } catch (...) {
        Logger(category).error("{} failed", analysis);
    }
}

/// Runs an analysis's passes. A failure is logged, never thrown, once the reports that the failed measurement
/// may have left on their way are delivered.
QCoro::Task<> runLoggingFailure(std::function<QCoro::Task<>()> passes, const char* category, const char* analysis) {
    bool failed = false;
    try {
        QCoro::Task<> running = passes();
        co_await std::move(running);
    } catch (...) {
        logFailure(category, analysis, std::current_exception());
        failed = true;
    }
    if (failed) {
        QCoro::Task<> delivered = afterPostedJobs();
        co_await std::move(delivered);
    }
}

/// The photos among the scanned files, in no particular order. Other kinds are left out: neither measurement
/// looks at them.
std::vector<MediaItem> photosAmong(const FileTable& files) {
    std::vector<MediaItem> photos;
    photos.reserve(files.size());
    for (const auto& [path, item] : files)
        if (item.kind == MediaKind::image) photos.push_back(item);
    return photos;
}

std::vector<PhotoItem> libraryItemsOf(const PhotoTable& photos) {
    std::vector<PhotoItem> items;
    items.reserve(photos.size());
    for (const auto& [id, item] : photos) items.push_back(item);
    return items;
}

/// Copies of the members, largest first; members of equal size keep their order. Both analyses build their
/// sections' entries this way, from entries found through the id order.
std::vector<Entry> largestFirst(std::vector<const Entry*> members) {
    std::stable_sort(members.begin(), members.end(), [](const Entry* a, const Entry* b) { return a->size > b->size; });
    std::vector<Entry> copies;
    copies.reserve(members.size());
    for (const Entry* member : members) copies.push_back(*member);
    return copies;
}

// Clutter.

/// What the measurement of scanned files hands back: every trait for the cache, and the traits of the listed
/// photos that have some, ready for classifying.
struct MeasuredTraits {
    AnalysisCache::TraitsByKey all;  ///< the known traits and the new ones, by cache key
    std::vector<std::pair<MediaItem, ImageTraits>> listed;
};

MeasuredTraits measureTraits(std::shared_ptr<const FileTable> files, AnalysisCache::TraitsByKey known,
                             Progress progress, StopTest shouldStop) {
    std::vector<MediaItem> items = photosAmong(*files);
    files.reset();
    MeasuredTraits measured;
    measured.all = ClutterAnalyzer::traits(items, known, progress, shouldStop);
    // The known map may hold the traits of every folder ever measured; only the listed photos are classified.
    known.clear();
    for (MediaItem& item : items)
        if (const auto found = measured.all.find(item.cacheKey()); found != measured.all.end())
            measured.listed.emplace_back(std::move(item), found->second);
    return measured;
}

/// The kinds of each photo that is clutter, by path. Photos that are none are left out: they are in no section.
/// The photos are classified on the worker threads: the greeting expression makes classifying 70,000 photos
/// take about 0.4 s on one thread.
KindsById classifyPhotos(std::vector<std::pair<MediaItem, ImageTraits>> photos) {
    std::vector<std::set<ClutterKind>> kindsOfPhoto(photos.size());
    Parallel::forEach(static_cast<int64_t>(photos.size()), [&](int64_t index) {
        const auto& [item, traits] = photos[static_cast<size_t>(index)];
        std::string extension = item.url.extension().string();
        if (!extension.empty()) extension.erase(0, 1);  // without the dot
        kindsOfPhoto[static_cast<size_t>(index)] = ClutterAnalyzer::classify(traits, extension);
    });
    KindsById kinds;
    for (size_t i = 0; i < photos.size(); ++i)
        if (!kindsOfPhoto[i].empty()) kinds.emplace(photos[i].first.id(), std::move(kindsOfPhoto[i]));
    return kinds;
}

/// One section per kind that has photos among `entries`, in the order of the kinds, each largest first (equal
/// sizes in the order of the entries). A photo of several kinds is listed under each; ids that match no entry
/// are dropped. The entries are found through their id order, so that the main thread never walks every entry.
std::vector<ClutterSection> clutterSectionsOf(const KindsById& kinds, const std::vector<Entry>& entries,
                                              const EntryIdOrder& order) {
    std::array<std::vector<uint32_t>, allClutterKinds.size()> byKind;
    for (const auto& [id, kindsOfPhoto] : kinds)
        for (const uint32_t position : order.positionsOf(entries, id))
            for (ClutterKind kind : kindsOfPhoto) byKind[static_cast<size_t>(kind)].push_back(position);
    std::vector<ClutterSection> sections;
    for (ClutterKind kind : allClutterKinds) {
        std::vector<uint32_t>& positions = byKind[static_cast<size_t>(kind)];
        if (positions.empty()) continue;
        std::sort(positions.begin(), positions.end());
        std::vector<const Entry*> members;
        members.reserve(positions.size());
        for (const uint32_t position : positions) members.push_back(&entries[position]);
        sections.push_back({kind, largestFirst(std::move(members))});
    }
    return sections;
}

// Look-alikes.

/// What the printing of scanned files hands back: the photos, and their prints once for the cache and once for
/// grouping (copied here rather than on the main thread).
struct MeasuredPrints {
    std::vector<MediaItem> items;
    AnalysisCache::PrintsByKey forCache;
    AnalysisCache::PrintsByKey forGrouping;
};

MeasuredPrints measurePrints(std::shared_ptr<const FileTable> files, AnalysisCache::PrintsByKey known,
                             Progress progress, StopTest shouldStop) {
    std::vector<MediaItem> items = photosAmong(*files);
    files.reset();
    MeasuredPrints measured;
    measured.forGrouping = SimilarityFinder::prints(items, known, progress, shouldStop);
    measured.forCache = measured.forGrouping;
    measured.items = std::move(items);
    return measured;
}

/// The look-alike sections of the groups: each group's entries largest first (equal sizes in the group's
/// order), the first of them the best; ids that match no entry are dropped, and a group left with fewer than
/// two entries gives no section. The entries are found through their id order, a search per grouped photo, so
/// that the main thread never walks every entry.
std::vector<SimilarSection> similarSectionsOf(const IdGroups& groups, const std::vector<Entry>& entries,
                                              const EntryIdOrder& order) {
    std::vector<SimilarSection> sections;
    for (const std::vector<std::string>& group : groups) {
        std::vector<const Entry*> found;
        for (const std::string& id : group)
            if (const auto positions = order.positionsOf(entries, id); !positions.empty())
                found.push_back(&entries[positions.front()]);
        if (found.size() < 2) continue;
        std::vector<Entry> members = largestFirst(std::move(found));
        SimilarSection& section = sections.emplace_back();
        section.best = std::move(members.front());
        section.others.assign(std::make_move_iterator(members.begin() + 1), std::make_move_iterator(members.end()));
    }
    return sections;
}

/// The look-alike groups of the scanned files at the standard threshold, as lists of ids.
IdGroups groupFiles(std::vector<MediaItem> items, AnalysisCache::PrintsByKey prints) {
    IdGroups groups;
    for (const std::vector<MediaItem>& group :
         SimilarityFinder::fileGroups(items, std::move(prints), SimilarityFinder::defaultThreshold)) {
        std::vector<std::string>& ids = groups.emplace_back();
        ids.reserve(group.size());
        for (const MediaItem& item : group) ids.push_back(item.id());
    }
    return groups;
}

} // namespace

std::function<void(int64_t done, int64_t total)> AppModel::progressReporter() {
    QPointer<AppModel> model(this);
    return [model](int64_t done, int64_t total) {
        if (!reportsProgress(done, total)) return;
        // The job goes to the application object and looks for the model only on the main thread: a worker
        // that tested the model itself could still post to it while the main thread is destroying it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [model, done, total] {
                if (model) model->setAnalysisProgress(AnalysisProgress{done, total});
            },
            Qt::QueuedConnection);
    };
}

QCoro::Task<> AppModel::findClutter() {
    if (isFindingClutter_) co_return;
    setIsFindingClutter(true);
    // The model may be destroyed while a pass waits; nothing of it is touched then.
    const QPointer<AppModel> alive(this);
    QCoro::Task<> run = runLoggingFailure(
        [this, alive]() -> QCoro::Task<> {
            // A pass that measured the listing of a replaced scan publishes nothing. The new scan's own start of
            // the analysis returned at once while this one ran, so the new scan gets its pass here, once it is
            // listed and shown on this tab.
            for (;;) {
                QCoro::Task<PassEnd> pass = clutterPass();
                const PassEnd end = co_await std::move(pass);
                if (!alive) co_return;
                if (end != PassEnd::outdated || !wantsAnotherPass(Tab::clutter) || *clutterSections_) break;
            }
        },
        "clutter", "clutter analysis");
    co_await std::move(run);
    if (!alive) co_return;
    setAnalysisProgress(std::nullopt);
    setIsFindingClutter(false);
}

QCoro::Task<AppModel::PassEnd> AppModel::clutterPass() {
    // While a scan is still listing, the files and entries are the previous scan's although `scanID` is already
    // the new one: such a pass publishes nothing.
    const MeasuredListing measured = listingToMeasure();
    const auto stop = std::make_shared<StopFlag>();
    setAnalysisStop(stop);
    const Progress progress = progressReporter();
    const StopTest shouldStop = stopTestOn(stop);

    // The model may be destroyed while the pass waits; it then ends as stopped without touching the model.
    const QPointer<AppModel> alive(this);
    KindsById kinds;
    if (source_ && source_->kind() == Source::Kind::photos) {
        const std::shared_ptr<PhotosSource> source = photosSource_;
        auto asked = source->clutter(libraryItemsOf(photos_), progress, shouldStop);
        const std::map<std::string, std::set<ClutterKind>> library = co_await std::move(asked);
        QCoro::Task<> delivered = afterPostedJobs();
        co_await std::move(delivered);
        kinds.insert(library.begin(), library.end());
    } else {
        AnalysisCache& cache = AnalysisCache::shared();
        AnalysisCache::TraitsByKey known = co_await cache.traits();
        if (!alive) co_return PassEnd::stopped;
        auto measuring = runInBackground(TaskPriority::userInitiated, &measureTraits, files_, std::move(known),
                                         progress, shouldStop);
        MeasuredTraits measured = co_await std::move(measuring);
        QCoro::Task<> delivered = afterPostedJobs();
        co_await std::move(delivered);
        // Also after a stop, so that the photos measured so far are not measured again.
        auto remembering = cache.remember(std::move(measured.all));
        co_await std::move(remembering);
        auto classifying = runInBackground(TaskPriority::userInitiated, &classifyPhotos, std::move(measured.listed));
        kinds = co_await std::move(classifying);
    }
    if (!alive || stop->isStopped()) co_return PassEnd::stopped;
    if (!measuresCurrentScan(measured)) co_return PassEnd::outdated;
    setClutterSections(clutterSectionsOf(kinds, entries_->entries, entries_->order));
    co_return PassEnd::published;
}

QCoro::Task<> AppModel::findSimilar() {
    if (isFindingSimilar_) co_return;
    setIsFindingSimilar(true);
    // The model may be destroyed while a pass waits; nothing of it is touched then.
    const QPointer<AppModel> alive(this);
    QCoro::Task<> run = runLoggingFailure(
        [this, alive]() -> QCoro::Task<> {
            // A pass whose scan was replaced without stopping it (another analysis owned the stop flag) is
            // followed by a pass for the new scan, as long as that one is listed and shown on this tab with no
            // sections yet.
            while (wantsAnotherPass(Tab::similar) && !*similarSections_) {
                QCoro::Task<PassEnd> pass = similarPass();
                const PassEnd end = co_await std::move(pass);
                if (!alive || end != PassEnd::outdated) co_return;
            }
        },
        "similar", "look-alike analysis");
    co_await std::move(run);
    if (!alive) co_return;
    setAnalysisProgress(std::nullopt);
    setIsFindingSimilar(false);
}

QCoro::Task<AppModel::PassEnd> AppModel::similarPass() {
    const MeasuredListing measured = listingToMeasure();
    const auto stop = std::make_shared<StopFlag>();
    setAnalysisStop(stop);
    const Progress progress = progressReporter();
    const StopTest shouldStop = stopTestOn(stop);
    // The model may be destroyed while the pass waits; it then ends as stopped without touching the model.
    const QPointer<AppModel> alive(this);

    IdGroups groups;
    if (source_ && source_->kind() == Source::Kind::photos) {
        const std::shared_ptr<PhotosSource> source = photosSource_;
        auto asked = source->similarGroups(libraryItemsOf(photos_), progress, shouldStop);
        groups = co_await std::move(asked);
        QCoro::Task<> delivered = afterPostedJobs();
        co_await std::move(delivered);
    } else {
        AnalysisCache& cache = AnalysisCache::shared();
        AnalysisCache::PrintsByKey known = co_await cache.prints();
        if (!alive) co_return PassEnd::stopped;
        auto measuring = runInBackground(TaskPriority::userInitiated, &measurePrints, files_, std::move(known),
                                         progress, shouldStop);
        MeasuredPrints measured = co_await std::move(measuring);
        QCoro::Task<> delivered = afterPostedJobs();
        co_await std::move(delivered);
        // Also after a stop: the prints made so far are not made again.
        auto remembering = cache.remember(std::move(measured.forCache));
        co_await std::move(remembering);
        if (!alive || stop->isStopped()) co_return PassEnd::stopped;
        auto grouping = runInBackground(TaskPriority::userInitiated, &groupFiles, std::move(measured.items),
                                        std::move(measured.forGrouping));
        groups = co_await std::move(grouping);
    }
    // A stop never leads to another pass; a result of a replaced scan is dropped. While the scan is current,
    // the entries held are the ones this pass measured.
    if (!alive || stop->isStopped()) co_return PassEnd::stopped;
    if (!measuresCurrentScan(measured)) co_return PassEnd::outdated;
    setSimilarSections(similarSectionsOf(groups, entries_->entries, entries_->order));
    co_return PassEnd::published;
}

bool AppModel::measuresCurrentScan(const MeasuredListing& measured) const {
    return currentScanEnded_ && scanID_ == measured.scan && listingID_ == measured.listing;
}

bool AppModel::wantsAnotherPass(Tab tab) const {
    return phase_ == Phase::ready() && tab_ == tab && currentScanEnded_;
}

void AppModel::cancelAnalysis() {
    analysisStop_->stop();
    setAnalysisProgress(std::nullopt);
}

} // namespace tidlow
