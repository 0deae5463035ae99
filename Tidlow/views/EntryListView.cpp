#include "EntryListView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

#include "EntryListModel.h"
#include "EntryRowDelegate.h"
#include "ShownRows.h"
#include "ThumbnailView.h"
#include "model/AppModel.h"

namespace tidlow {

EntryListView::EntryListView(AppModel& model, QWidget* parent, EntryRowDelegate* delegate)
    : QTreeView(parent), model_(model), listModel_(new EntryListModel(model, this)) {
    answerThroughAccessibleRows(*this);
    thumbnails_ = new ThumbnailView(model_, *this);
    setModel(listModel_);
    setRowDelegate(delegate ? delegate : new EntryRowDelegate(*listModel_, this));
    header()->hide();
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAllColumnsShowFocus(true);
    // Every checkbox reads the selection; one repaint of the visible rows follows any change of it.
    connect(&model_, &AppModel::selectionChanged, viewport(), qOverload<>(&QWidget::update));
}

void EntryListView::setRowDelegate(EntryRowDelegate* delegate) {
    EntryRowDelegate* old = delegate_;
    delegate_ = delegate;
    delegate_->setParent(this);
    delegate_->setThumbnails(thumbnails_);
    setItemDelegate(delegate_);
    if (old && old != delegate_) old->deleteLater();
}

void EntryListView::expandEverySection() {
    // Uniform heights would give headers the height of an entry row; only a flat list can have them.
    setUniformRowHeights(!listModel_->isSectioned());
    if (!listModel_->isSectioned()) return;
    // Laying out tens of thousands of rows and then measuring each of them for the scroll range are two long
    // stretches of about the same length; the measuring waits for the next turn of the event loop, so that
    // the window answers in between. The rows are laid out, and read by screen readers, at once.
    if (!geometriesPending_) {
        geometriesPending_ = true;
        QMetaObject::invokeMethod(this, [this] { measureRows(); }, Qt::QueuedConnection);
    }
    expandAll();
    // Qt's expandAll tells no one; screen readers' positions of the rows are made again.
    if (ShownRows* shown = ShownRows::of(*this)) shown->openedOrClosed();
}

void EntryListView::measureRows() {
    if (!geometriesPending_) return;
    geometriesPending_ = false;
    // Each row is measured with an item option made afresh from the view's state; nothing changes that state
    // meanwhile, so one option serves them all.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    measuringOption_ = option;
    updateGeometries();
    measuringOption_.reset();
}

void EntryListView::updateGeometries() {
    if (!geometriesPending_) QTreeView::updateGeometries();
}

void EntryListView::initViewItemOption(QStyleOptionViewItem* option) const {
    if (measuringOption_) *option = *measuringOption_;
    else QTreeView::initViewItemOption(option);
}

QMenu* EntryListView::contextMenuFor(const Entry& entry) {
    auto* menu = new QMenu(this);
    const Entry copy = entry;
    menu->addAction(tr("Preview"), this, [this, copy] { openPreview(model_, copy); });
    if (!model_.files().empty()) {
        menu->addAction(tr("Open"), this, [this, copy] { model_.open(copy); });
        menu->addAction(tr("Show in Folder"), this, [this, copy] { model_.reveal(copy); });
    }
    return menu;
}

void EntryListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    const Entry* entry = listModel_->entryAt(index);
    if (!entry) return;
    QMenu* menu = contextMenuFor(*entry);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void EntryListView::keyPressEvent(QKeyEvent* event) {
    // The keys a user without a mouse reaches the painted controls by: Space ticks a row or presses its
    // header's button, Right and Left open and close a header, Return opens or closes a header and opens
    // an entry's preview.
    const QModelIndex current = currentIndex();
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (current.isValid() && plain) {
        const bool expandable = delegate_->isRowExpandable(*this, current);
        const bool expanded = expandable && delegate_->isRowExpanded(*this, current);
        switch (event->key()) {
        case Qt::Key_Space:
            if (current.flags() & Qt::ItemIsUserCheckable) {
                const bool checked = current.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
                listModel_->setData(current, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
                return;
            }
            if (expandable && !delegate_->rowControls(*this, current).empty()) {
                delegate_->pressRowControl(*this, current, 0);
                return;
            }
            break;
        case Qt::Key_Right:
            if (expandable && !expanded) {
                delegate_->setRowExpanded(*this, current, true);
                return;
            }
            break;
        case Qt::Key_Left:
            if (expanded) {
                delegate_->setRowExpanded(*this, current, false);
                return;
            }
            if (current.parent().isValid() && listModel_->isSectioned()) {
                setCurrentIndex(current.parent());
                return;
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (expandable) {
                delegate_->setRowExpanded(*this, current, !expanded);
                return;
            }
            if (listModel_->entryAt(current)) {
                delegate_->pressRowControl(*this, current, 0);
                return;
            }
            break;
        default: break;
        }
    }
    QTreeView::keyPressEvent(event);
}

} // namespace tidlow
