#pragma once
#include "EntryRowDelegate.h"

namespace tidlow {

class ChatsList;

/// The rows of the chat list: entries as every list paints them, and each chat's header: a disclosure
/// chevron, the chat's name over an orange bar as long as the chat's share of the largest chat (at least 4
/// points), the file count, the byte total, and a small "Select All" / "Deselect" button. A click on the
/// button selects or deselects all of the chat's files; a click elsewhere opens or closes the chat.
class ChatRow : public EntryRowDelegate {
    Q_OBJECT

public:
    ChatRow(ChatsList& list, EntryListModel& model, QObject* parent = nullptr);

    /// The geometry of a chat's header, for painting, clicks and tests.
    struct Layout {
        QRect chevron;
        QRect name;
        QRect barArea;  ///< the whole width the bar may take
        QRect bar;      ///< the bar itself
        QRect count;
        QRect total;
        QRect button;
    };
    Layout headerLayout(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    QString buttonText(int row) const;

protected:
    void paintSectionHeader(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
    int sectionHeaderHeight(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool sectionHeaderEvent(QEvent* event, const QStyleOptionViewItem& option, const QModelIndex& index) override;

private:
    ChatsList& list_;
};

} // namespace tidlow
