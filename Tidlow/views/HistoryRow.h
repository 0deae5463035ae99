#pragma once
#include <set>

#include <QStyledItemDelegate>

#include "AccessibleRows.h"

#include "CleaningRecord.h"

namespace tidlow {

class CleaningLog;
class HistoryListModel;

/// Paints one record of the cleaning history: the action's symbol, the file's name over the action, place
/// and date (both cut in the middle when too long), the bytes, and "Put back" once the file is back, or a
/// "Put Back" button while it can be put back. A click on the button (or Return on the row, or a screen
/// reader's press) puts the file back through the log, which says why when it cannot. One delegate paints
/// every row: no widget per row.
class HistoryRow : public QStyledItemDelegate, public AccessibleRows {
    Q_OBJECT

public:
    HistoryRow(CleaningLog& log, HistoryListModel& records, QObject* parent = nullptr);

    /// The action's symbol name and title.
    static const char* symbolName(CleaningRecord::Action action);
    static QString title(CleaningRecord::Action action);
    /// The second line: the action's title, the place and the date with its time.
    static QString caption(const CleaningRecord& record);

    /// Where the "Put Back" button of a row sits (whether or not the row shows one).
    QRect putBackButtonRect(const QStyleOptionViewItem& option) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    /// Puts the record's file back when the row offers it (or showed the button, even if the file's Trash
    /// copy has gone since: the log then says it couldn't); false when it does not.
    bool putBack(const CleaningRecord& record);

    QString accessibleRowName(const QAbstractItemView& view, const QModelIndex& index) const override;
    std::vector<Control> rowControls(const QAbstractItemView& view, const QModelIndex& index) const override;
    int rowControlCount(const QAbstractItemView& view, const QModelIndex& index) const override;
    void pressRowControl(QAbstractItemView& view, const QModelIndex& index, int control) override;

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    bool offersPutBack(const CleaningRecord& record) const;

    CleaningLog& log_;
    HistoryListModel& records_;
    /// The records whose rows were last painted with the button: a press on it is answered even when the
    /// file can no longer be put back, rather than ignored.
    mutable std::set<Uuid> offered_;
};

} // namespace tidlow
