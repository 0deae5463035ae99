#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QThreadPool>

#include "CleaningHistory.h"
#include "CleaningRecord.h"

namespace tidlow {

/// The one observable publisher of the cleaning history on the main thread: it owns the history store over
/// "Tidlow/history.json" in the application data folder, publishes its records, puts files back and counts
/// the put-backs of this run. Its members belong to the main thread; the store's file work (reading the
/// file, which may be large or damaged, and writing it, which may wait for another program's lock) runs on a
/// worker of its own, one change after the other in the order they were asked for, and each publishes the
/// store's records when it is done.
///
/// How a cleaning action records its work: build the records and `co_await shared().add(...)`.
///
/// As the program ends, `finishWriting` gives the worker a bounded time and keeps what it could not write
/// for the next start, which writes it (the store's kept files); the main thread never waits for another
/// program's lock.
class CleaningLog : public QObject {
    Q_OBJECT

public:
    /// How long the program, as it ends, lets the worker write what was asked of it.
    static constexpr std::chrono::milliseconds quitWait{1000};

    /// The one instance, created on first use; it starts reading the history file, and publishes its records
    /// once read. Its first work also writes the records a program that ended before it could write them kept.
    static CleaningLog& shared();

    /// What the program does as it ends, on the main thread, once its windows are gone: gives the worker at
    /// most `wait` to finish what was asked of it and to write what is unsaved (a wait for another program's
    /// lock ends by then), then keeps the records still unwritten, those the worker has not reached among them,
    /// in a file beside the history for the next start. Returns after about `wait` at most, whatever the worker
    /// is doing. Nothing when the log was never made.
    static void finishWriting(std::chrono::milliseconds wait = quitWait);

    /// The persistent history. Its operations read and write the file: never call them on the main thread.
    CleaningHistory& store() { return store_; }

    /// The published copy of the history, newest first.
    const std::vector<CleaningRecord>& records() const { return records_; }
    /// Tells (`recordsChanged`) only when the list differs from the current one, record by record.
    void setRecords(std::vector<CleaningRecord> records);
    /// The message of the last put-back that failed; cleared by the next one that succeeds.
    const std::optional<std::string>& lastError() const { return lastError_; }
    /// Successful put-backs since launch; only grows. The main window rescans whenever it changes.
    int64_t restoredCount() const { return restoredCount_; }
    /// Whether file work asked of the log has not finished yet.
    bool isWorking() const { return working_ > 0; }

    /// Adds the records to the store, then publishes the store's records.
    QCoro::Task<> add(std::vector<CleaningRecord> records);
    /// Moves the record's file back from the Trash. A failure only sets `lastError`; either way `records` is
    /// read back from the store.
    QCoro::Task<> putBack(CleaningRecord record);
    /// Empties the history: the published list at once, then the file.
    QCoro::Task<> clear();

    /// The bytes that cleaning freed: records other than saved copies that were not put back.
    int64_t totalFreed() const;

signals:
    void recordsChanged();
    void lastErrorChanged();
    void restoredCountChanged();

private:
    CleaningLog();
    QCoro::Task<> load();
    /// On the worker: adds the records to the store, then reads its records back.
    std::vector<CleaningRecord> addOnWorker(std::vector<CleaningRecord> records);
    void finish(std::chrono::milliseconds wait);
    void setLastError(std::optional<std::string> message);

    CleaningHistory store_;
    /// One worker: the store's operations run in the order asked, so the last list published is the newest.
    QThreadPool worker_;
    std::vector<CleaningRecord> records_;
    std::optional<std::string> lastError_;
    int64_t restoredCount_ = 0;
    int working_ = 0;
    /// Records asked to be added that the store has not taken yet (still queued for the worker): a program
    /// that ends before the worker reaches them keeps them too. Shared with the worker.
    std::mutex notTakenLock_;
    std::vector<CleaningRecord> notTaken_;
};

} // namespace tidlow
