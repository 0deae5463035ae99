#include "model/CleaningLog.h"

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QtConcurrent>
#include <QString>

#include "platform/ApplicationSupport.h"
#include "platform/Background.h"

namespace tidlow {
namespace {

std::vector<CleaningRecord> readRecords(CleaningHistory* store) { return store->records(); }

std::vector<CleaningRecord> addRecords(CleaningHistory* store, std::vector<CleaningRecord> records) {
    store->add(std::move(records));
    return store->records();
}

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

} // namespace

CleaningLog& CleaningLog::shared() {
    // Never destroyed: the log lives until the process ends, past the application object.
    static CleaningLog* instance = new CleaningLog();
    return *instance;
}

CleaningLog::CleaningLog() : store_(applicationSupportFolder() / "Tidlow" / "history.json") {
    worker_.setMaxThreadCount(1);
    if (QCoreApplication* application = QCoreApplication::instance()) {
        // Records still being written when the program quits are written before it ends, and so are records an
        // earlier change kept in memory while another program held the lock (no next change will take them
        // along). The wait is bounded: each try waits for the other program's lock only a bounded time.
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            // After what is queued: a dozen tries, each waiting `lockWait` for the lock at most.
            QtConcurrent::run(&worker_, [this] {
                for (int tries = 1; !store_.saveUnsaved() && tries < 12; ++tries)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            });
            worker_.waitForDone(30'000);
        });
    }
    load();
}

QCoro::Task<> CleaningLog::load() {
    ++working_;
    std::vector<CleaningRecord> records = co_await runOnPool(worker_, TaskPriority::userInitiated, &readRecords, &store_);
    --working_;
    setRecords(std::move(records));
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

QCoro::Task<> CleaningLog::add(std::vector<CleaningRecord> records) {
    ++working_;
    std::vector<CleaningRecord> published =
        co_await runOnPool(worker_, TaskPriority::userInitiated, &addRecords, &store_, std::move(records));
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
