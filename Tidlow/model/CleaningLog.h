#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "CleaningHistory.h"
#include "CleaningRecord.h"

namespace tidlow {

/// The one observable publisher of the cleaning history on the main thread: it owns the history store over
/// "Tidlow/history.json" in the application data folder, publishes its records, puts files back and counts
/// the put-backs of this run. Everything here belongs to the main thread.
///
/// How a cleaning action records its work: build the records, call `shared().store().add(...)`, then
/// `shared().setRecords(shared().store().records())`.
class CleaningLog : public QObject {
    Q_OBJECT

public:
    /// The one instance, created on first use, which reads the history file.
    static CleaningLog& shared();

    /// The persistent history.
    CleaningHistory& store() { return store_; }

    /// The published copy of the history, newest first.
    const std::vector<CleaningRecord>& records() const { return records_; }
    /// Tells (`recordsChanged`) only when the list differs from the current one, record by record.
    void setRecords(std::vector<CleaningRecord> records);
    /// The message of the last put-back that failed; cleared by the next one that succeeds.
    const std::optional<std::string>& lastError() const { return lastError_; }
    /// Successful put-backs since launch; only grows. The main window rescans whenever it changes.
    int64_t restoredCount() const { return restoredCount_; }

    /// Moves the record's file back from the Trash. A failure only sets `lastError`; either way `records` is
    /// read back from the store.
    void putBack(const CleaningRecord& record);

    /// The bytes that cleaning freed: records other than saved copies that were not put back.
    int64_t totalFreed() const;

signals:
    void recordsChanged();
    void lastErrorChanged();
    void restoredCountChanged();

private:
    CleaningLog();
    void setLastError(std::optional<std::string> message);

    CleaningHistory store_;
    std::vector<CleaningRecord> records_;
    std::optional<std::string> lastError_;
    int64_t restoredCount_ = 0;
};

} // namespace tidlow
