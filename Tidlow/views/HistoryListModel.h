#pragma once
#include <vector>

#include <QAbstractListModel>

#include "CleaningRecord.h"

namespace tidlow {

class CleaningLog;

/// The records of the cleaning log as a flat list, newest first, replaced as a whole whenever the log
/// publishes a different list.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit HistoryListModel(CleaningLog& log, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    /// The record of a row; null for an invalid index.
    const CleaningRecord* recordAt(const QModelIndex& index) const;

private:
    CleaningLog& log_;
    std::vector<CleaningRecord> records_;
};

} // namespace tidlow
