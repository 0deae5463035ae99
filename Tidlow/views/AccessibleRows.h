#pragma once
#include <vector>

#include <QRect>
#include <QString>

class QAbstractItemView;
class QModelIndex;
class QStyleOptionViewItem;

namespace tidlow {

/// What a list that paints its rows itself (no widget per row) tells screen readers about them: each row's
/// name, whether it opens and closes, and the controls painted in it (a "Select All" button, a picture that
/// opens the preview), which assistive technology can then press. A row's check box is read from the item
/// model (its check state, toggled through the model). The item delegate of such a list implements it;
/// `answerThroughAccessibleRows` makes a list answer through it.
class AccessibleRows {
public:
    /// A control painted in a row, named as a screen reader reads it.
    struct Control {
        QString name;
        QRect rect;  ///< in the viewport of the list
    };

    virtual ~AccessibleRows() = default;

    /// The row's name as read aloud; by default the model's accessible text, else its display text.
    virtual QString accessibleRowName(const QAbstractItemView& view, const QModelIndex& index) const;
    virtual bool isRowExpandable(const QAbstractItemView&, const QModelIndex&) const { return false; }
    virtual bool isRowExpanded(const QAbstractItemView&, const QModelIndex&) const { return false; }
    /// Opens or closes the row; the row stays the list's current one when it was.
    virtual void setRowExpanded(QAbstractItemView&, const QModelIndex&, bool) {}
    /// The controls painted in the row, in reading order.
    virtual std::vector<Control> rowControls(const QAbstractItemView&, const QModelIndex&) const { return {}; }
    /// How many controls `rowControls` gives, without placing them: Qt places a row of a tree whose rows differ
    /// in height by adding up the heights of every row above it, and screen readers count every row's controls.
    virtual int rowControlCount(const QAbstractItemView& view, const QModelIndex& index) const {
        return static_cast<int>(rowControls(view, index).size());
    }
    /// Presses the row's control at `control` (a position in `rowControls`).
    virtual void pressRowControl(QAbstractItemView&, const QModelIndex&, int) {}
};

/// The item option a view gives the row at `index`, as its delegate sees it when painting.
QStyleOptionViewItem rowOption(const QAbstractItemView& view, const QModelIndex& index);

/// Makes the view answer assistive technology through its item delegate, an `AccessibleRows`. Call first
/// thing in the view's constructor: once a screen reader has asked about the view, its answer is kept.
void answerThroughAccessibleRows(QAbstractItemView& view);

} // namespace tidlow
