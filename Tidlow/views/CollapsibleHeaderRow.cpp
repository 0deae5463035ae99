/*
 * Implements the header row shared by the collapsible lists on top of EntryRowDelegate. For an
 * index that isHeader accepts, it paints the background, focus frame, chevron, button and the
 * subclass's title, sends mouse releases to the button or to open/close, and answers accessibility
 * queries. Every other row goes to the base. Subclasses report section state through the pure
 * virtuals, by top-level row. contentRect, buttonRect and titleArea derive the geometry in one
 * place, so painting, hit testing and the accessible control rectangle always agree.
 */
#include "CollapsibleHeaderRow.h"

#include <functional>
#include <string>

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include "EntryListModel.h"
#include "RowButton.h"
#include "Style.h"

namespace tidlow {

namespace {

constexpr int horizontalPadding = 12;
constexpr int chevronSide = 12;
constexpr int titleSpacing = 8;

/// The chevron of a section ("chevron.down" while open, "chevron.right" while closed).
void paintChevron(QPainter& painter, const QRect& rect, bool open, const QColor& colour) {
    // The symbol is rendered at the device's pixel ratio so it stays sharp on high-density
    // screens. A null pixmap is simply not drawn.
    const QPixmap picture = style::tintedSymbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                                rect.width(), colour, painter.device()->devicePixelRatioF());
    if (!picture.isNull()) painter.drawPixmap(rect, picture);
}

/// A mouse event on a header: presses are swallowed (so the row's highlight does not move), and a
/// left-button release on `button` calls `pressButton`, elsewhere `openOrClose`. True when the event is taken.
bool collapsibleHeaderEvent(QEvent* event, const QRect& button, const std::function<void()>& pressButton,
                            const std::function<void()>& openOrClose) {
    QPoint at;
    const RowButton::HeaderEvent taken = RowButton::headerEvent(event, &at);
    // Any event other than a release ends here. A swallowed press reports true so the view ignores
    // it; anything else reports false and stays with the view.
    if (taken != RowButton::HeaderEvent::released) return taken == RowButton::HeaderEvent::swallowed;
    // at is the release position that RowButton::headerEvent filled in, tested against the
    // button's rectangle.
    if (button.contains(at)) pressButton();
    else openOrClose();
    return true;
}

} // namespace

CollapsibleHeaderRow::CollapsibleHeaderRow(EntryListModel& model, bool tinted, int verticalPadding, QObject* parent)
    : EntryRowDelegate(model, parent), tinted_(tinted), verticalPadding_(verticalPadding) {}

// The label follows isSelected, so after a toggle the next paint flips between "Select All" and
// "Deselect".
QString CollapsibleHeaderRow::buttonText(int row) const { return isSelected(row) ? tr("Deselect") : tr("Select All"); }

QRect CollapsibleHeaderRow::contentRect(const QStyleOptionViewItem& option) const {
    // The horizontal padding is fixed at 12; the vertical padding comes from the subclass.
    return option.rect.adjusted(horizontalPadding, verticalPadding_, -horizontalPadding, -verticalPadding_);
}

QRect CollapsibleHeaderRow::buttonRect(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QRect r = contentRect(option);
    // The button's right edge is pinned to the content's right, on the same centre line, 1 pixel
    // low, that the chevron uses.
    return RowButton::placed(buttonText(sectionRow(index)), option.widget, r.right(), r.center().y() + 1);
}

QRect CollapsibleHeaderRow::titleArea(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QRect r = contentRect(option);
    const int left = r.left() + chevronSide + titleSpacing;
    // Example: with a content left of 12, the title starts at 12 + 12 + 8 = 32. If the button
    // starts at 300, the width is 300 - 8 - 32 = 260. On rows too narrow for that, the width is
    // clamped to 0.
    return QRect(left, r.top(), std::max(0, buttonRect(option, index).left() - titleSpacing - left), r.height());
}

bool CollapsibleHeaderRow::isHeader(const QModelIndex& index) const {
    const int row = index.row();
    // A header must be top-level, marked as a section by the model, and below sectionCount. That
    // last check keeps the subclasses' unchecked indexing by row in range.
    return !index.parent().isValid() && index.data(EntryListModel::IsSectionRole).toBool() && row >= 0 &&
           row < sectionCount();
}

void CollapsibleHeaderRow::paintSectionHeader(QPainter* painter, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const {
    if (!isHeader(index)) return;
    const int row = index.row();
    const QWidget* widget = option.widget;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Untinted headers fill the background only while selected; tinted ones fill it always.
    if (tinted_ || option.state.testFlag(QStyle::State_Selected))
        painter->fillRect(option.rect, option.palette.color(QPalette::AlternateBase));
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        // The keyboard's place, on a row that is never selected.
        QStyleOptionFocusRect focus;
        focus.initFrom(widget);
        // The focus frame is inset 1 pixel so it is drawn inside the row.
        focus.rect = option.rect.adjusted(1, 1, -1, -1);
        focus.backgroundColor = option.palette.color(QPalette::AlternateBase);
        (widget ? widget->style() : QApplication::style())->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    const QRect r = contentRect(option);
    const int centreY = r.center().y() + 1;
    paintChevron(*painter, QRect(r.left(), centreY - chevronSide / 2, chevronSide, chevronSide), isOpen(row),
                 style::colour(style::Colour::secondary, widget));
    RowButton::paint(*painter, buttonRect(option, index), buttonText(row), widget);
    paintTitle(*painter, option, row, titleArea(option, index));
    painter->restore();
}

bool CollapsibleHeaderRow::sectionHeaderEvent(QEvent* event, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) {
    if (!isHeader(index)) return false;
    const int row = index.row();
    // The lambdas capture by reference, which holds because collapsibleHeaderEvent calls them
    // before returning.
    return collapsibleHeaderEvent(
        event, buttonRect(option, index), [&] { toggleSelection(row); }, [&] { setOpen(row, !isOpen(row)); });
}

QString CollapsibleHeaderRow::accessibleRowName(const QAbstractItemView& view, const QModelIndex& index) const {
    return isHeader(index) ? headerName(index.row()) : EntryRowDelegate::accessibleRowName(view, index);
}

bool CollapsibleHeaderRow::isRowExpandable(const QAbstractItemView&, const QModelIndex& index) const {
    return isHeader(index);
}

bool CollapsibleHeaderRow::isRowExpanded(const QAbstractItemView&, const QModelIndex& index) const {
    return isHeader(index) && isOpen(index.row());
}

void CollapsibleHeaderRow::setRowExpanded(QAbstractItemView& view, const QModelIndex& index, bool expanded) {
    if (!isHeader(index) || isOpen(index.row()) == expanded) return;
    // The current index and the section id are captured before setOpen, because opening may
    // rebuild the model and leave index invalid.
    const bool wasCurrent = view.currentIndex() == index;
    const EntryListSection* section = listModel().sectionAt(index);
    const std::string id = section ? section->id : std::string();
    setOpen(index.row(), expanded);
    // A list that rebuilds its rows to open a section loses its current row: the keyboard stays on the header.
    if (!wasCurrent || view.currentIndex().isValid()) return;
    for (int i = 0; i < listModel().sectionCount(); ++i) {
        const QModelIndex header = listModel().sectionIndex(i);
        // The header is found again by id, not by row, since the old index may not survive the
        // rebuild. If no section has that id, nothing becomes current.
        if (listModel().sectionAt(header)->id == id) {
            view.setCurrentIndex(header);
            return;
        }
    }
}

std::vector<AccessibleRows::Control> CollapsibleHeaderRow::rowControls(const QAbstractItemView& view,
                                                                 const QModelIndex& index) const {
    if (!isHeader(index)) return EntryRowDelegate::rowControls(view, index);
    // A header has exactly one control, the button, placed with the view's option for the row so
    // it matches what was painted.
    return {{buttonText(index.row()), buttonRect(rowOption(view, index), index)}};
}

int CollapsibleHeaderRow::rowControlCount(const QAbstractItemView& view, const QModelIndex& index) const {
    return isHeader(index) ? 1 : EntryRowDelegate::rowControlCount(view, index);
}

void CollapsibleHeaderRow::pressRowControl(QAbstractItemView& view, const QModelIndex& index, int control) {
    if (!isHeader(index)) return EntryRowDelegate::pressRowControl(view, index, control);
    // Control 0 is the only one a header has; any other number is ignored.
    if (control == 0) toggleSelection(index.row());
}

} // namespace tidlow
