/*
 * Gives assistive technology a tree of interfaces for item views whose delegate is an
 * AccessibleRows. A factory, installed once, builds a ListInterface for each view marked by
 * `answerThroughAccessibleRows` that has a ShownRows. That list hands out one RowInterface per
 * persistent index on demand, and each row hands out one ControlInterface per control position.
 * Rows and controls keep only a view pointer, an index and a position, and ask the delegate anew
 * on every call for names, rectangles, expansion and presses, so they follow the view without
 * being told. Registered ids are deleted when ShownRows reports its rows replaced or when the
 * owning interface goes.
 */
#include "AccessibleRows.h"

#include <mutex>
#include <optional>

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QWindow>

#include "ShownRows.h"

namespace tidlow {

// An empty accessible text falls back to the display text, so rows without a spoken name still
// read their label.
QString AccessibleRows::accessibleRowName(const QAbstractItemView&, const QModelIndex& index) const {
    const QString text = index.data(Qt::AccessibleTextRole).toString();
    return text.isEmpty() ? index.data(Qt::DisplayRole).toString() : text;
}

// The rectangle is in viewport coordinates, as `visualRect` gives it.
QStyleOptionViewItem rowOption(const QAbstractItemView& view, const QModelIndex& index) {
    QStyleOptionViewItem option;
    option.initFrom(view.viewport());
    option.rect = view.visualRect(index);
    option.widget = &view;
    return option;
}

namespace {

// Null once the view is gone or its delegate is not an AccessibleRows, which makes every row and
// control of that view report itself invalid.
AccessibleRows* rowsOf(const QAbstractItemView* view) {
    return view ? dynamic_cast<AccessibleRows*>(view->itemDelegate()) : nullptr;
}

/// Qt's own focus events count a tree's (hidden) column header as its first child, so a tree's rows start at 1.
int firstRow(const QAbstractItemView& view) { return qobject_cast<const QTreeView*>(&view) ? 1 : 0; }

/// Whether the row lies, even in part, in the list's viewport.
bool isOnScreen(const QAbstractItemView& view, const QModelIndex& index);

// Accessibility rectangles and hit tests use global screen coordinates, while item rectangles are
// relative to the viewport.
QRect onScreen(const QAbstractItemView& view, const QRect& inViewport) {
    return QRect(view.viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

class RowInterface;

/// A control painted in a row: a button that assistive technology can press.
class ControlInterface : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The row owns this interface: its destructor deletes the ids it registered. `control` is a
    // position, looked up again on every call, so the same interface stands for whatever control
    // is at that position now.
    ControlInterface(RowInterface& row, int control) : row_(row), control_(control) {}

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override;
    // Only the action interface is offered; every other kind is refused.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    std::optional<AccessibleRows::Control> control() const;

    RowInterface& row_;
    const int control_;
};

/// One row of a list: its name, its check box or its open state, and the controls painted in it.
class RowInterface : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // `view_` turns null when the view is destroyed, and the persistent index follows the row
    // through moves and turns invalid when the row is removed.
    RowInterface(QAbstractItemView& view, const QModelIndex& index) : view_(&view), index_(index) {}
    ~RowInterface() override {
        for (QAccessible::Id id : controls_) QAccessible::deleteAccessibleInterface(id);
    }

    QAbstractItemView* view() const { return view_; }
    const QPersistentModelIndex& index() const { return index_; }
    AccessibleRows* rows() const { return rowsOf(view_); }
    std::vector<AccessibleRows::Control> controls() const {
        return isValid() ? rows()->rowControls(*view_, index_) : std::vector<AccessibleRows::Control>{};
    }

    bool isValid() const override { return view_ && index_.isValid() && rows(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    int childCount() const override { return isValid() ? rows()->rowControlCount(*view_, index_) : 0; }
    // Controls are registered lazily and in order up to the asked position: asking child(2) first
    // registers positions 0, 1 and 2, so each position keeps one id. Ids stay registered until the
    // row goes, even when the row's control count drops; the extra ones then report themselves
    // invalid.
    QAccessibleInterface* child(int position) const override {
        if (position < 0 || position >= childCount()) return nullptr;
        while (static_cast<int>(controls_.size()) <= position)
            controls_.push_back(QAccessible::registerAccessibleInterface(
                new ControlInterface(*const_cast<RowInterface*>(this), static_cast<int>(controls_.size()))));
        return QAccessible::accessibleInterface(controls_[static_cast<size_t>(position)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (size_t i = 0; i < controls_.size(); ++i)
            if (QAccessible::accessibleInterface(controls_[i]) == child) return static_cast<int>(i);
        return -1;
    }
    // The point is global, so each control's viewport rectangle is mapped to the screen first; the
    // first control that contains it wins.
    QAccessibleInterface* childAt(int x, int y) const override {
        const auto shown = controls();
        for (size_t i = 0; i < shown.size(); ++i)
            if (onScreen(*view_, shown[i].rect).contains(x, y)) return child(static_cast<int>(i));
        return nullptr;
    }
    // Only the name and the description have values; every other text kind is empty.
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Description) return index_.data(Qt::AccessibleDescriptionRole).toString();
        if (t != QAccessible::Name) return {};
        return rows()->accessibleRowName(*view_, index_);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return isValid() ? onScreen(*view_, view_->visualRect(index_)) : QRect(); }
    QAccessible::Role role() const override {
        return qobject_cast<QTreeView*>(view_.data()) ? QAccessible::TreeItem : QAccessible::ListItem;
    }
    // An invalid row reports only `invalid`, with no other flag, so stale rows are not read as
    // unchecked or unselected.
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        // Uses the list's cached on-screen span where there is one, since Qt's own row rectangles
        // grow slow in long lists.
        if (!isOnScreen(*view_, index_)) state.invisible = state.offscreen = true;
        const Qt::ItemFlags flags = index_.flags();
        state.focusable = true;
        state.selectable = flags.testFlag(Qt::ItemIsSelectable);
        // A view can have no selection model, and then the row counts as unselected.
        state.selected = view_->selectionModel() && view_->selectionModel()->isSelected(index_);
        // Focused only while the view itself holds focus and this is its current row, not merely
        // its current index.
        state.focused = view_->hasFocus() && view_->currentIndex() == index_;
        if (flags.testFlag(Qt::ItemIsUserCheckable)) {
            state.checkable = true;
            state.checked = index_.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
        }
        if (rows()->isRowExpandable(*view_, index_)) {
            state.expandable = true;
            state.expanded = rows()->isRowExpanded(*view_, index_);
            state.collapsed = !state.expanded;
        }
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    // The toggle action comes first when the row can be checked or expanded; setting focus is
    // always offered.
    QStringList actionNames() const override {
        if (!isValid()) return {};
        QStringList names{setFocusAction()};
        const QAccessible::State now = state();
        if (now.checkable || now.expandable) names.prepend(toggleAction());
        return names;
    }
    void doAction(const QString& name) override {
        if (!isValid()) return;
        const QModelIndex index = index_;
        if (name == setFocusAction()) {
            view_->setCurrentIndex(index);
            view_->setFocus(Qt::OtherFocusReason);
        } else if (name == toggleAction()) {
            if (index.flags().testFlag(Qt::ItemIsUserCheckable)) {
                const bool checked = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
                // Only Qt::Checked counts as checked, so a partly checked row becomes checked.
                view_->model()->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            } else if (rows()->isRowExpandable(*view_, index)) {
                rows()->setRowExpanded(*view_, index, !rows()->isRowExpanded(*view_, index));
            }
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QAbstractItemView> view_;
    QPersistentModelIndex index_;
    mutable std::vector<QAccessible::Id> controls_;
};

// Valid only while its row is valid and its position is still below the delegate's current count
// of controls.
bool ControlInterface::isValid() const { return row_.isValid() && control().has_value(); }
QWindow* ControlInterface::window() const { return row_.window(); }
QAccessibleInterface* ControlInterface::parent() const { return &row_; }

std::optional<AccessibleRows::Control> ControlInterface::control() const {
    const auto controls = row_.controls();
    if (control_ >= static_cast<int>(controls.size())) return std::nullopt;
    return controls[static_cast<size_t>(control_)];
}

QString ControlInterface::text(QAccessible::Text t) const {
    const auto shown = control();
    return shown && t == QAccessible::Name ? shown->name : QString();
}

QRect ControlInterface::rect() const {
    const auto shown = control();
    return shown ? onScreen(*row_.view(), shown->rect) : QRect();
}

// A control reports only whether its row is visible, not the row's selection, check or focus.
QAccessible::State ControlInterface::state() const {
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    state = row_.state();
    QAccessible::State own;
    own.invisible = state.invisible;
    own.offscreen = state.offscreen;
    return own;
}

void ControlInterface::doAction(const QString& name) {
    // The delegate is told the position, which it reads against its current controls for that row.
    if (name == pressAction() && isValid()) row_.rows()->pressRowControl(*row_.view(), row_.index(), control_);
}

/// The list's column header, hidden: it holds the place that Qt's own events give it.
class HiddenHeaderInterface : public QAccessibleInterface {
public:
    // Always invisible and without a rectangle: it exists only so that a tree's child positions
    // line up with the positions Qt's own events use.
    explicit HiddenHeaderInterface(QAbstractItemView& view) : view_(&view) {}
    bool isValid() const override { return view_; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text) const override { return {}; }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = true;
        return state;
    }

private:
    QPointer<QAbstractItemView> view_;
};

/// A list whose rows are `RowInterface`s, made when asked for and let go when the list's rows change.
class ListInterface : public QAccessibleWidget {
public:
    // The connection uses `watcher_` as its context, so it is dropped together with this interface
    // and never calls into a destroyed one.
    explicit ListInterface(QAbstractItemView* view, ShownRows& shown)
        : QAccessibleWidget(view, qobject_cast<QTreeView*>(view) ? QAccessible::Tree : QAccessible::List),
          shown_(&shown) {
        // Rows of a model the list no longer shows, or of rows gone, are let go; their ids no longer answer.
        QObject::connect(&shown, &ShownRows::rowsReplaced, &watcher_, [this] { forgetRows(); });
    }
    // Deleting the row interfaces also deletes their controls' ids, through the row's destructor.
    ~ListInterface() override {
        forgetRows();
        if (header_) QAccessible::deleteAccessibleInterface(header_);
    }

    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(object()); }

    // A tree with 5 shown rows has 6 children: the hidden header, then the rows.
    int childCount() const override { return shown_ ? firstRow(*view()) + shown_->count() : 0; }
    // In a tree, position 0 is the header and position 3 is the shown row at 2; in a list,
    // positions map straight to shown rows.
    QAccessibleInterface* child(int position) const override {
        if (position < 0 || !shown_) return nullptr;
        if (position < firstRow(*view())) {
            if (!header_) header_ = QAccessible::registerAccessibleInterface(new HiddenHeaderInterface(*view()));
            return QAccessible::accessibleInterface(header_);
        }
        return rowInterface(shown_->at(position - firstRow(*view())));
    }
    // Answers 0 for the header and firstRow plus the shown position for a row of this view; rows
    // of another view or model, or rows no longer shown, give -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        if (header_ && QAccessible::accessibleInterface(header_) == child) return 0;
        const auto* row = dynamic_cast<const RowInterface*>(child);
        if (!row || row->view() != view() || !shown_) return -1;
        // A copy: rows are read from the model the list shows now, never from one it has left.
        const QModelIndex index = row->index();
        if (!index.isValid() || index.model() != view()->model()) return -1;
        const int position = shown_->positionOf(index);
        return position < 0 ? -1 : firstRow(*view()) + position;
    }
    // A point outside every row gives an invalid index, and so no child.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        return rowInterface(view()->indexAt(at));
    }
    QAccessibleInterface* focusChild() const override {
        return view()->hasFocus() ? rowInterface(view()->currentIndex()) : nullptr;
    }

    /// Told from the positions of the rows at the viewport's top and bottom, found once per scroll position:
    /// Qt finds a row's rectangle by adding up the heights of every row above it, too slow for each row that a
    /// screen reader reads in a long list.
    bool isOnScreen(const QModelIndex& index) const {
        // Without ShownRows, falls back to Qt's own rectangle test.
        if (!shown_) return view()->visualRect(index).intersects(view()->viewport()->rect());
        const QRect area = view()->viewport()->rect();
        // The span is recomputed whenever the scroll position, the viewport's size or the
        // ShownRows change counter differs from the cached one.
        const Viewport now{view()->verticalScrollBar()->value(), area.size(), shown_->changes()};
        if (!span_ || span_->viewport != now) {
            const QModelIndex top = view()->indexAt(area.topLeft());
            const QModelIndex bottom = view()->indexAt(area.bottomLeft());
            const int first = top.isValid() ? shown_->positionOf(top) : 0;
            // With no row at the top, last is -1, so the span [0, -1] holds no row. A bottom edge
            // below the last row takes the last shown position: 12 rows shown from the top give
            // [0, 11], while rows 10 to 24 filling the viewport give [10, 24].
            const int last = !top.isValid() ? -1 : bottom.isValid() ? shown_->positionOf(bottom) : shown_->count() - 1;
            span_ = Span{now, first, last};
        }
        // A closed group's rows are shown nowhere.
        const auto* tree = qobject_cast<const QTreeView*>(view());
        if (tree && index.parent().isValid() && !tree->isExpanded(index.parent())) return false;
        const int position = shown_->positionOf(index);
        return position >= span_->first && position <= span_->last;
    }

private:
    // Rows of any model other than the view's current one get no interface. Each persistent index
    // is registered once and reused, so a screen reader sees the same id for the same row until
    // `forgetRows`.
    QAccessibleInterface* rowInterface(const QModelIndex& index) const {
        if (shown_) shown_->followModel();
        if (!index.isValid() || index.model() != view()->model()) return nullptr;
        const QPersistentModelIndex key(index);
        auto found = rows_.find(key);
        if (found == rows_.end())
            found = rows_.insert(key, QAccessible::registerAccessibleInterface(new RowInterface(*view(), index)));
        return QAccessible::accessibleInterface(*found);
    }
    // Also called from the destructor, so every id registered for rows is deleted exactly once.
    void forgetRows() {
        for (QAccessible::Id id : std::as_const(rows_)) QAccessible::deleteAccessibleInterface(id);
        rows_.clear();
    }

    // The key of the cached span: any difference in these three values recomputes it.
    struct Viewport {
        int scroll;
        QSize size;
        quint64 rowChanges;
        bool operator==(const Viewport&) const = default;
    };
    struct Span {
        Viewport viewport;
        int first;  ///< the positions of the first and last rows on screen
        int last;
    };

    // Null once ShownRows is destroyed, and the list then has no children.
    QPointer<ShownRows> shown_;
    mutable std::optional<Span> span_;
    QObject watcher_;
    mutable QHash<QPersistentModelIndex, QAccessible::Id> rows_;
    // 0 means the header interface has not been registered yet.
    mutable QAccessible::Id header_ = 0;
};

// Goes through the view's accessible interface so the list's cached span is used; any other
// interface falls back to the rectangle test.
bool isOnScreen(const QAbstractItemView& view, const QModelIndex& index) {
    if (auto* list = dynamic_cast<ListInterface*>(QAccessible::queryAccessibleInterface(const_cast<QAbstractItemView*>(&view))))
        return list->isOnScreen(index);
    return view.visualRect(index).intersects(view.viewport()->rect());
}

// Marks the views this file answers for; every other view is left to Qt's own interfaces.
constexpr const char* paintsRowsProperty = "tidlowPaintsAccessibleRows";

// Returns null for every other object, and for marked views without ShownRows, which lets Qt's
// other factories answer.
QAccessibleInterface* listInterfaceFor(const QString&, QObject* object) {
    auto* view = qobject_cast<QAbstractItemView*>(object);
    if (!view || !view->property(paintsRowsProperty).toBool()) return nullptr;
    ShownRows* shown = ShownRows::of(*view);
    return shown ? new ListInterface(view, *shown) : nullptr;
}

} // namespace

// Can be called for many views: the factory is installed once per process, and a view that already
// has a ShownRows keeps it.
void answerThroughAccessibleRows(QAbstractItemView& view) {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(listInterfaceFor); });
    view.setProperty(paintsRowsProperty, true);
    if (!ShownRows::of(view)) new ShownRows(view);
}

} // namespace tidlow
