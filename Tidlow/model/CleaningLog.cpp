#include "model/CleaningLog.h"

#include <algorithm>
#include <chrono>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>

#include "platform/ApplicationSupport.h"
#include "platform/Background.h"

namespace tidlow {
namespace {

std::vector<CleaningRecord> readRecords(CleaningHistory* store) { return store->records(); }

std::vector<CleaningRecord> clearRecords(CleaningHistory* store) {
    store->clear();
    return store->records();
}

struct PutBackOutcome {
    bool succeeded = false;
    std::vector<CleaningRecord> records;
};

PutBackOutcome putRecordBack(CleaningHistory* store, Uuid id) {
    PutBackOutcome outcome;
    try {
        store->putBack(id);
        outcome.succeeded = true;
    } catch (...) {
        // Whatever went wrong, the user gets one message; the store's own error is not shown.
    }
    outcome.records = store->records();
    return outcome;
}

// Never destroyed: the log lives until the process ends, past the application object.
CleaningLog* instance = nullptr;

bool holds(const std::vector<CleaningRecord>& records, const Uuid& id) {
    return std::any_of(records.begin(), records.end(), [&](const CleaningRecord& r) { return r.id == id; });
}

} // namespace

CleaningLog& CleaningLog::shared() {
    if (!instance) instance = new CleaningLog();
    return *instance;
}

void CleaningLog::finishWriting(std::chrono::milliseconds wait) {
    if (instance) instance->finish(wait);
}

CleaningLog::CleaningLog() : store_(applicationSupportFolder() / "Tidlow" / "history.json") {
    worker_.setMaxThreadCount(1);
    load();
}

void CleaningLog::finish(std::chrono::milliseconds wait) {
    const QDeadlineTimer deadline(wait);
    store_.endLockWaitsBy(std::chrono::steady_clock::now() + wait);
    // After what is queued: records an earlier change kept in memory while another program held the lock have
    // no next change to take them along.
    worker_.start([this] { store_.saveUnsaved(); });
    // A lock wait ends by the deadline; the worker then needs only the moment of a write.
    worker_.waitForDone(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0) + 100));
    // What the worker has not written by now waits for the next start. The worker may still write some of it
    // as the program ends: the next start then finds those records in the history and leaves them out.
    std::vector<CleaningRecord> unwritten = store_.unsavedRecords();
    {
        std::lock_guard guard(notTakenLock_);
        for (const CleaningRecord& record : notTaken_)
            if (!holds(unwritten, record.id)) unwritten.push_back(record);
    }
    store_.keepForNextStart(unwritten);
}

QCoro::Task<> CleaningLog::load() {
    ++working_;
    std::vector<CleaningRecord> records = co_await runOnPool(worker_, TaskPriority::userInitiated, &readRecords, &store_);
    --working_;
    setRecords(std::move(records));
    // The records a program that ended before it could write them kept for this start are among those read;
    // they are written now when the lock is free (else by the next change, or kept again at the end).
    worker_.start([this] { store_.saveUnsaved(); });
}

void CleaningLog::setRecords(std::vector<CleaningRecord> records) {
    if (records == records_) return;
    records_ = std::move(records);
    emit recordsChanged();
}

void CleaningLog::setLastError(std::optional<std::string> message) {
    if (message == lastError_) return;
    lastError_ = std::move(message);
    emit lastErrorChanged();
}

std::vector<CleaningRecord> CleaningLog::addOnWorker(std::vector<CleaningRecord> records) {
    const std::vector<CleaningRecord> taken = records;
    store_.add(std::move(records));
    {
        // The store holds them now, written or among its unsaved records.
        std::lock_guard guard(notTakenLock_);
        std::erase_if(notTaken_, [&](const CleaningRecord& r) { return holds(taken, r.id); });
    }
    return store_.records();
}

QCoro::Task<> CleaningLog::add(std::vector<CleaningRecord> records) {
    ++working_;
    {
        std::lock_guard guard(notTakenLock_);
        notTaken_.insert(notTaken_.end(), records.begin(), records.end());
    }
    std::vector<CleaningRecord> published = co_await runOnPool(worker_, TaskPriority::userInitiated,
                                                               &CleaningLog::addOnWorker, this, std::move(records));
    --working_;
    setRecords(std::move(published));
}

QCoro::Task<> CleaningLog::putBack(CleaningRecord record) {
    ++working_;
    PutBackOutcome outcome = co_await runOnPool(worker_, TaskPriority::userInitiated, &putRecordBack, &store_, record.id);
    --working_;
    if (outcome.succeeded) {
        setLastError(std::nullopt);
        ++restoredCount_;
        emit restoredCountChanged();
    } else {
        setLastError(QCoreApplication::translate("CleaningLog",
                                                 "Couldn't put back %1: the original may have been removed from "
                                                 "the Trash, or something else now has its place.")
                         .arg(QString::fromStdString(record.name))
                         .toStdString());
    }
    setRecords(std::move(outcome.records));
}

QCoro::Task<> CleaningLog::clear() {
    setRecords({});
    ++working_;
    std::vector<CleaningRecord> published = co_await runOnPool(worker_, TaskPriority::userInitiated, &clearRecords, &store_);
    --working_;
    setRecords(std::move(published));
}

int64_t CleaningLog::totalFreed() const {
    int64_t total = 0;
    for (const CleaningRecord& record : records_)
        if (record.action != CleaningRecord::Action::saved && !record.putBack) total += record.bytes;
    return total;
}

} // namespace tidlow
