/*
 * Mirrors the CleaningLog's records as a flat list model, keeping its own copy in records_ so rows
 * stay readable between log changes. On each recordsChanged the new list is compared by id, in
 * order, with the copy. The same ids only emit dataChanged over every row; anything else resets
 * the model.
 */
#include "HistoryListModel.h"

#include <algorithm>

#include "ViewText.h"
#include "model/CleaningLog.h"

namespace tidlow {

HistoryListModel::HistoryListModel(CleaningLog& log, QObject* parent)
    : QAbstractListModel(parent), log_(log), records_(log.records()) {
    connect(&log_, &CleaningLog::recordsChanged, this, [this] {
        std::vector<CleaningRecord> records = log_.records();
        const auto sameId = [](const CleaningRecord& a, const CleaningRecord& b) { return a.id == b.id; };
        // The four-iterator std::equal also fails on differing lengths, e.g. 3 new records against
        // 2 old ones, which goes to the reset below.
        if (std::equal(records.begin(), records.end(), records_.begin(), records_.end(), sameId)) {
            // The same records, one of them changed (put back): the rows stay, and with them the list's
            // current row and scroll position.
            records_ = std::move(records);
            // With zero rows, index(rowCount() - 1) would be index(-1), so nothing is signalled.
            if (!records_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
            return;
        }
        beginResetModel();
        records_ = std::move(records);
        endResetModel();
    });
}

// A list has no children: any valid parent gets 0 rows.
int HistoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    const CleaningRecord* record = recordAt(index);
    if (!record) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return qtext(record->name);
    return {};
}

// The pointer points into records_, which is replaced on the next log change, so callers must not
// keep it across one.
const CleaningRecord* HistoryListModel::recordAt(const QModelIndex& index) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(records_.size())) return nullptr;
    return &records_[static_cast<size_t>(index.row())];
}

} // namespace tidlow
