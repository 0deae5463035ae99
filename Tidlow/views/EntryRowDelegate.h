#pragma once
#include <vector>

#include <QStyledItemDelegate>

#include "AccessibleRows.h"

namespace tidlow {

class EntryListModel;
class ThumbnailView;

/// Paints one entry row of any result list (the leading mark, the picture, the name over the place and date,
/// the size) and section header rows, and handles clicks in a row: the checkbox toggles the entry's id in
/// the selection, the picture ("Preview") opens the preview. One delegate paints every row: no widget per row.
///
/// Lists whose section headers show more than a title override `paintSectionHeader`, `sectionHeaderHeight`
/// and `sectionHeaderEvent` (those that open and close, through `CollapsibleHeaderRow`). It tells screen
/// readers about the rows it paints (`AccessibleRows`).
class EntryRowDelegate : public QStyledItemDelegate, public AccessibleRows {
    Q_OBJECT

public:
    explicit EntryRowDelegate(EntryListModel& model, QObject* parent = nullptr);

    /// The geometry of an entry row inside `row`, for painting, clicks and tests.
    struct Layout {
        QRect mark;       ///< the keeper seal or the checkbox, 20 wide
        QRect thumbnail;  ///< 40 x 40
        QRect name;
        QRect caption;
        QRect size;
    };
    Layout layout(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    /// The height of every entry row.
    static int entryRowHeight();

    /// An entry row's picture, which opens the preview.
    std::vector<Control> rowControls(const QAbstractItemView& view, const QModelIndex& index) const override;
    int rowControlCount(const QAbstractItemView& view, const QModelIndex& index) const override;
    void pressRowControl(QAbstractItemView& view, const QModelIndex& index, int control) override;

protected:
    virtual void paintSectionHeader(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const;
    virtual int sectionHeaderHeight(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    /// A mouse event on a section header row; true when handled.
    virtual bool sectionHeaderEvent(QEvent* event, const QStyleOptionViewItem& option, const QModelIndex& index);

    EntryListModel& listModel() const { return model_; }

    /// The row of the section that `index` heads or lies in.
    static int sectionRow(const QModelIndex& index);

public:
    /// The pictures of the rows; set by the list view that shows the rows.
    void setThumbnails(ThumbnailView* thumbnails) { thumbnails_ = thumbnails; }

private:
    void paintNote(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintEntry(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    EntryListModel& model_;
    ThumbnailView* thumbnails_ = nullptr;
    // The heights of the rows, measured at first use (0 until then).
    mutable int entryHeight_ = 0;
    mutable int noteHeight_ = 0;
    mutable int headerHeight_ = 0;
};

} // namespace tidlow
