#pragma once
#include <vector>

#include <QMetaObject>
#include <QModelIndex>
#include <QObject>
#include <QPointer>

class QAbstractItemModel;
class QAbstractItemView;

namespace tidlow {

/// The rows a list shows, in the order it shows them: a flat list's rows, or a tree's top-level rows each
/// followed by its children while it is open (the lists have one level of children). Screen readers ask for
/// rows one at a time; the tree's positions are kept between their questions (made again after its rows
/// change or a row opens or closes), so that finding a row, a row's position and their count cost the same
/// in a list of tens of thousands of groups as in a short one. A child of the view; follows the model the
/// view has at each question.
class ShownRows : public QObject {
    Q_OBJECT

public:
    explicit ShownRows(QAbstractItemView& view);

    /// The view's, made with `answerThroughAccessibleRows`; null for another view.
    static ShownRows* of(const QAbstractItemView& view);

    int count();
    /// The row shown at `position` (from 0); invalid past the end.
    QModelIndex at(int position);
    /// The position of a row shown by the view (of a closed group's child: where it would be).
    int positionOf(const QModelIndex& index);

    /// Tells it that rows opened or closed without the view's signals (`QTreeView::expandAll`).
    void openedOrClosed() {
        positionsKnown_ = false;
        ++changes_;
    }
    /// Counts the changes of the rows' positions: equal counts, the same positions.
    quint64 changes() const { return changes_; }
    /// Takes up the view's model if the view was given another since the last question.
    void followModel();

signals:
    /// The model's rows changed (another model, a reset, rows added, removed or moved): rows once read are gone.
    void rowsReplaced();

private:
    void rowsChanged();
    void knowPositions();

    QAbstractItemView& view_;
    QPointer<QAbstractItemModel> model_;
    std::vector<QMetaObject::Connection> connections_;
    bool followed_ = false;
    bool positionsKnown_ = false;
    quint64 changes_ = 0;
    /// A tree's: the position of each top-level row, then their count.
    std::vector<int> starts_;
};

} // namespace tidlow
