#include "AnalysisCache.h"

#include <exception>
#include <memory>
#include <stdexcept>

#include <QCoro/QCoroFuture>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "AtomicFile.h"
#include "Log.h"
#include "StoredPrints.h"

namespace tidlow {
namespace {

const Logger& logger() {
    static const Logger instance("cache");
    return instance;
}

} // namespace

// Every operation below starts its work into a named future and only then awaits it: GCC 12 destroys the
// temporaries of a co_await expression twice (a lambda's captured map or holder freed twice), so no work
// lambda may be a temporary inside co_await.

AnalysisCache& AnalysisCache::shared() {
    static AnalysisCache* const instance = new AnalysisCache();  // never destroyed: lives until the process ends
    return *instance;
}

AnalysisCache::AnalysisCache(std::optional<std::filesystem::path> folder)
    : folder_(std::move(folder)), thread_(std::make_unique<QThreadPool>()) {
    thread_->setMaxThreadCount(1);
}

AnalysisCache::~AnalysisCache() { thread_->waitForDone(); }

std::filesystem::path AnalysisCache::folder() const {
    if (folder_) return *folder_;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without a data folder there is nowhere to keep the cache: reads find nothing and writes fail.
    if (data.isEmpty()) return {};
    return std::filesystem::path(data.toStdString()) / "Tidlow";
}

std::filesystem::path AnalysisCache::fileURL() const {
    const auto base = folder();
    return base.empty() ? base : base / "analysis.json";
}

std::filesystem::path AnalysisCache::printsFileURL() const {
    const auto base = folder();
    return base.empty() ? base : base / "prints.plist";
}

void AnalysisCache::loadTraitsIfNeeded() {
    if (stored_) return;
    std::optional<StoredTraits> loaded;
    const auto path = fileURL();
    // Decoded as it is read, never mapped: another program truncating a mapped file would kill us.
    if (!path.empty()) loaded = StoredTraits::read(path);
    stored_ = loaded ? std::move(*loaded) : StoredTraits{};
}

void AnalysisCache::loadPrintsIfNeeded() {
    if (storedPrints_) return;
    std::optional<PrintsByKey> loaded;
    const auto path = printsFileURL();
    // Decoded as it is read, never mapped: another program truncating a mapped file would kill us.
    if (!path.empty()) loaded = StoredPrints::read(path);
    storedPrints_ = loaded ? std::move(*loaded) : PrintsByKey{};
}

void AnalysisCache::save(const StoredTraits& stored) const {
    try {
        const auto path = fileURL();
        if (path.empty()) throw std::runtime_error("no folder for application data");
        std::filesystem::create_directories(path.parent_path());
        writeFileAtomically(path, [&](const ByteSink& sink) { stored.encode(sink); });
    } catch (const std::exception& error) {
        logger().error("could not save analysis cache: {}", error.what());
    }
}

void AnalysisCache::savePrints(const PrintsByKey& prints) const {
    try {
        const auto path = printsFileURL();
        if (path.empty()) throw std::runtime_error("no folder for application data");
        std::filesystem::create_directories(path.parent_path());
        writeFileAtomically(path, [&](const ByteSink& sink) { StoredPrints::encode(prints, sink); });
    } catch (const std::exception& error) {
        logger().error("could not save photo prints: {}", error.what());
    }
}

QCoro::Task<AnalysisCache::TraitsByKey> AnalysisCache::traits() {
    // QFuture hands its result out by copy: a shared holder keeps that cheap for a map of many thousands.
    auto done = QtConcurrent::run(thread_.get(), [this] {
        loadTraitsIfNeeded();
        return std::make_shared<TraitsByKey>(stored_->traits);
    });
    const auto holder = co_await done;
    co_return std::move(*holder);
}

QCoro::Task<> AnalysisCache::remember(TraitsByKey traits) {
    auto done = QtConcurrent::run(thread_.get(), [this, added = std::move(traits)] {
        loadTraitsIfNeeded();
        if (stored_->add(added)) save(*stored_);
    });
    co_await done;
}

QCoro::Task<AnalysisCache::PrintsByKey> AnalysisCache::prints() {
    auto done = QtConcurrent::run(thread_.get(), [this] {
        loadPrintsIfNeeded();
        return std::make_shared<PrintsByKey>(*storedPrints_);
    });
    const auto holder = co_await done;
    co_return std::move(*holder);
}

QCoro::Task<> AnalysisCache::remember(PrintsByKey prints) {
    auto done = QtConcurrent::run(thread_.get(), [this, replacement = std::move(prints)]() mutable {
        if (storedPrints_ && *storedPrints_ == replacement) return;
        storedPrints_ = std::move(replacement);
        savePrints(*storedPrints_);
    });
    co_await done;
}

} // namespace tidlow
