#pragma once
#include "EntryRowDelegate.h"

namespace tidlow {

/// The rows of a list whose sections open and close (the chats, the clutter kinds): entries as every list
/// paints them, and each section's header with a chevron at the leading edge ("chevron.down" while open,
/// "chevron.right" while closed), the list's own title in the middle, and a small "Select All" / "Deselect"
/// button at the trailing edge. A click on the button selects or deselects the whole section; a click
/// elsewhere on the header opens or closes it. Screen readers read the header with its counts, see that it
/// opens, and can press its button.
class CollapsibleHeaderRow : public EntryRowDelegate {
    Q_OBJECT

public:
    /// The button's text for the section at `row`.
    QString buttonText(int row) const;
    /// Where the button of a header row sits.
    QRect buttonRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    QString accessibleRowName(const QAbstractItemView& view, const QModelIndex& index) const override;
    bool isRowExpandable(const QAbstractItemView& view, const QModelIndex& index) const override;
    bool isRowExpanded(const QAbstractItemView& view, const QModelIndex& index) const override;
    void setRowExpanded(QAbstractItemView& view, const QModelIndex& index, bool expanded) override;
    std::vector<Control> rowControls(const QAbstractItemView& view, const QModelIndex& index) const override;
    int rowControlCount(const QAbstractItemView& view, const QModelIndex& index) const override;
    void pressRowControl(QAbstractItemView& view, const QModelIndex& index, int control) override;

protected:
    /// `tinted`: headers sit on the alternate base colour, as section headers do, rather than on the list's.
    CollapsibleHeaderRow(EntryListModel& model, bool tinted, int verticalPadding, QObject* parent);

    // What the list says about its section at `row`.
    virtual int sectionCount() const = 0;
    virtual bool isOpen(int row) const = 0;
    virtual void setOpen(int row, bool open) = 0;
    virtual bool isSelected(int row) const = 0;
    virtual void toggleSelection(int row) = 0;
    /// The header as read aloud: its title and counts ("Greetings, 9 files, 1.3 MB").
    virtual QString headerName(int row) const = 0;
    /// Paints the title of the section at `row` into `area`, between the chevron and the button.
    virtual void paintTitle(QPainter& painter, const QStyleOptionViewItem& option, int row, const QRect& area) const = 0;

    /// The header's content rectangle (the row less its padding) and the title's area in it.
    QRect contentRect(const QStyleOptionViewItem& option) const;
    QRect titleArea(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    void paintSectionHeader(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
    bool sectionHeaderEvent(QEvent* event, const QStyleOptionViewItem& option, const QModelIndex& index) override;

private:
    bool isHeader(const QModelIndex& index) const;

    const bool tinted_;
    const int verticalPadding_;
};

} // namespace tidlow
