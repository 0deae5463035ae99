#pragma once
#include "CollapsibleHeaderRow.h"

namespace tidlow {

class ChatsList;

/// The rows of the chat list: entries as every list paints them, and each chat's header: a disclosure
/// chevron, the chat's name over an orange bar as long as the chat's share of the largest chat (at least 4
/// points), the file count, the byte total, and a small "Select All" / "Deselect" button. A click on the
/// button selects or deselects all of the chat's files; a click elsewhere opens or closes the chat.
class ChatRow : public CollapsibleHeaderRow {
    Q_OBJECT

public:
    ChatRow(ChatsList& list, EntryListModel& model, QObject* parent = nullptr);

    /// The geometry of a chat's header, for painting, clicks and tests.
    struct Layout {
        QRect name;
        QRect barArea;  ///< the whole width the bar may take
        QRect bar;      ///< the bar itself
        QRect count;
        QRect total;
        QRect button;
    };
    Layout headerLayout(const QStyleOptionViewItem& option, const QModelIndex& index) const;

protected:
    int sectionCount() const override;
    bool isOpen(int row) const override;
    void setOpen(int row, bool open) override;
    bool isSelected(int row) const override;
    void toggleSelection(int row) override;
    QString headerName(int row) const override;
    void paintTitle(QPainter& painter, const QStyleOptionViewItem& option, int row, const QRect& area) const override;
    int sectionHeaderHeight(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Layout layoutIn(const QRect& area, int row) const;

    ChatsList& list_;
};

} // namespace tidlow
