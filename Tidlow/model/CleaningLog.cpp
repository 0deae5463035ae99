#include "model/CleaningLog.h"

#include <QCoreApplication>
#include <QString>

#include "platform/ApplicationSupport.h"

namespace tidlow {

CleaningLog& CleaningLog::shared() {
    // Never destroyed: the log lives until the process ends, past the application object.
    static CleaningLog* instance = new CleaningLog();
    return *instance;
}

CleaningLog::CleaningLog() : store_(applicationSupportFolder() / "Tidlow" / "history.json") {
    records_ = store_.records();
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

void CleaningLog::putBack(const CleaningRecord& record) {
    try {
        store_.putBack(record.id);
        setLastError(std::nullopt);
        ++restoredCount_;
        emit restoredCountChanged();
    } catch (...) {
        // Whatever went wrong, the user gets one message; the store's own error is not shown.
        setLastError(QCoreApplication::translate("CleaningLog",
                                                 "Couldn't put back %1: the original may have been removed from "
                                                 "the Trash, or something else now has its place.")
                         .arg(QString::fromStdString(record.name))
                         .toStdString());
    }
    setRecords(store_.records());
}

int64_t CleaningLog::totalFreed() const {
    int64_t total = 0;
    for (const CleaningRecord& record : records_)
        if (record.action != CleaningRecord::Action::saved && !record.putBack) total += record.bytes;
    return total;
}

} // namespace tidlow
