#pragma once
#include "EntryRowDelegate.h"

namespace tidlow {

class ClutterList;

/// The rows of the clutter list: entries as every list paints them, and each section's header: a chevron
/// ("chevron.down" while open, "chevron.right" while closed), the title line "Label · N files · SIZE" in the
/// headline font over the kind's explanation, and a small "Select All" / "Deselect" button at the trailing
/// edge. A click on the button selects or deselects the section's photos; a click elsewhere on the header
/// opens or closes the section.
class ClutterHeader : public EntryRowDelegate {
    Q_OBJECT

public:
    ClutterHeader(ClutterList& list, EntryListModel& model, QObject* parent = nullptr);

    /// The title line of the section at `row`.
    QString titleLine(int row) const;
    /// The button's text for the section at `row`.
    QString buttonText(int row) const;
    /// Where the button of a header row sits.
    QRect buttonRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;

protected:
    void paintSectionHeader(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
    int sectionHeaderHeight(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool sectionHeaderEvent(QEvent* event, const QStyleOptionViewItem& option, const QModelIndex& index) override;

private:
    ClutterList& list_;
};

} // namespace tidlow
