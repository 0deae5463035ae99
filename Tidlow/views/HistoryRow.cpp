/*
 * Draws every history record with one delegate and turns clicks, Return and accessibility presses
 * on "Put Back" into CleaningLog::putBack calls. paint lays a row out inside the padded rect: the
 * symbol at the left, the status at the right edge, the bytes just before it, and name over
 * caption in the rest. Painting also records in offered_ which rows showed the button, and
 * offersPutBack consults that set. So a press is still honoured for a row drawn with the button
 * after canPutBack turned false. Records are looked up by index in HistoryListModel; the delegate
 * itself holds only ids.
 */
#include "HistoryRow.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "HistoryListModel.h"
#include "RowButton.h"
#include "Style.h"
#include "ViewText.h"
#include "model/CleaningLog.h"

namespace tidlow {

namespace {

// paint and putBackButtonRect shrink the row by the same padding, so the button's painted place
// and its hit area agree.
constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 6;
constexpr int symbolWidth = 20;
constexpr int spacing = 10;

// The button label and the status shown once done differ only in capitalisation; both widths feed
// statusWidth.
QString putBackButtonText() { return HistoryRow::tr("Put Back"); }
QString putBackDoneText() { return HistoryRow::tr("Put back"); }

// The status column is as wide as the wider of the button and the "Put back" caption, e.g. a
// button 80 wide and text 52 wide give 80. So the bytes stay put when a row changes state.
int statusWidth(const QStyleOptionViewItem& option) {
    const int done = QFontMetrics(style::font(style::TextRole::caption)).horizontalAdvance(putBackDoneText());
    return std::max(RowButton::size(putBackButtonText(), option.widget).width(), done);
}

} // namespace

HistoryRow::HistoryRow(CleaningLog& log, HistoryListModel& records, QObject* parent)
    : QStyledItemDelegate(parent), log_(log), records_(records) {}

// Several actions share a symbol. The return after the switch covers a value outside the listed
// cases.
const char* HistoryRow::symbolName(CleaningRecord::Action action) {
    switch (action) {
    case CleaningRecord::Action::trashed: return "trash";
    case CleaningRecord::Action::compressed: return "arrow.down.right.and.arrow.up.left";
    case CleaningRecord::Action::removedFromPhotos: return "trash";
    case CleaningRecord::Action::compressedInPhotos: return "arrow.down.right.and.arrow.up.left";
    case CleaningRecord::Action::saved: return "square.and.arrow.down";
    }
    return "trash";
}

QString HistoryRow::title(CleaningRecord::Action action) {
    switch (action) {
    case CleaningRecord::Action::trashed: return tr("Moved to Trash");
    case CleaningRecord::Action::compressed: return tr("Compressed");
    case CleaningRecord::Action::removedFromPhotos: return tr("Removed from Pictures (restore from the Trash)");
    case CleaningRecord::Action::compressedInPhotos: return tr("Compressed in Pictures");
    case CleaningRecord::Action::saved: return tr("Saved copies");
    }
    return {};
}

// For example "Compressed · <place> · <date>", with the date abbreviated and its time included.
QString HistoryRow::caption(const CleaningRecord& record) {
    return tr("%1 · %2 · %3").arg(title(record.action), qtext(record.place), abbreviatedDate(record.date, true));
}

// The button is placed from the padded rect's right edge and vertical centre, so it is computed
// for every row, whether or not it shows one.
QRect HistoryRow::putBackButtonRect(const QStyleOptionViewItem& option) const {
    const QRect r = option.rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    return RowButton::placed(putBackButtonText(), option.widget, r.right(), r.center().y());
}

// Rows are as tall as the taller of the two text lines (with a 1-pixel gap) and the button, plus
// padding above and below. E.g. 17 + 1 + 14 = 32 against a 24-high button gives 32 + 12 = 44.
QSize HistoryRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const int lines = QFontMetrics(style::font(style::TextRole::body)).height() + 1 +
                      QFontMetrics(style::font(style::TextRole::caption)).height();
    return QSize(400, std::max(lines, RowButton::size(putBackButtonText(), option.widget).height()) + 2 * verticalPadding);
}

void HistoryRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const CleaningRecord* record = records_.recordAt(index);
    if (!record) return;
    const QWidget* widget = option.widget;
    // Without a widget in the option, the application's style draws the background.
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The row's background (selection, hover) as the desktop draws it, without a text.
    QStyleOptionViewItem background = option;
    // initStyleOption fills in the record's display text. Clearing it keeps the style from drawing
    // the name itself, since it is drawn below, elided.
    initStyleOption(&background, index);
    background.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    // save/restore keeps the font and pen changes from reaching the rows painted after this one.
    painter->save();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QColor primary = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // On a selected row, secondary text takes the highlighted-text colour too, so it stays
    // readable on the highlight.
    const QColor secondary = selected ? primary : style::colour(style::Colour::secondary, widget);
    const QRect r = option.rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);

    // The action's symbol, in a box 20 wide.
    const QRect symbolBox(r.left(), r.top(), symbolWidth, r.height());
    const QPixmap symbol = style::tintedSymbol(QString::fromLatin1(symbolName(record->action)), 16, secondary,
                                               painter->device()->devicePixelRatioF());
    if (!symbol.isNull())
        painter->drawPixmap(QPoint(symbolBox.center().x() - 7, symbolBox.center().y() - 7), symbol);

    // The status at the trailing edge, then the bytes before it.
    const QRect statusBox(r.right() + 1 - statusWidth(option), r.top(), statusWidth(option), r.height());
    // A record already put back shows the green status, and this is tested first. One that can be
    // put back shows the button and is remembered. Any other is forgotten, so a later press on it
    // is refused.
    if (record->putBack) {
        painter->setFont(style::font(style::TextRole::caption));
        painter->setPen(style::colour(style::Colour::green, widget));
        painter->drawText(statusBox, Qt::AlignRight | Qt::AlignVCenter, putBackDoneText());
    } else if (record->canPutBack()) {
        // offered_ is mutable because paint is const.
        offered_.insert(record->id);
        RowButton::paint(*painter, putBackButtonRect(option), putBackButtonText(), widget);
    } else {
        offered_.erase(record->id);
    }
    const QFont sizeFont = style::monospacedDigitFont(style::TextRole::body);
    const QString bytes = byteCount(record->bytes);
    const int bytesWidth = QFontMetrics(sizeFont).horizontalAdvance(bytes);
    // The bytes sit one spacing left of the status column even when that column is empty, so the
    // byte figures line up down the list.
    const QRect bytesBox(statusBox.left() - spacing - bytesWidth, r.top(), bytesWidth, r.height());
    painter->setFont(sizeFont);
    painter->setPen(secondary);
    painter->drawText(bytesBox, Qt::AlignRight | Qt::AlignVCenter, bytes);

    // The name over the caption, both cut in the middle.
    const int textLeft = symbolBox.right() + 1 + spacing;
    // On a row too narrow for the text, the width is clamped to 0 rather than going negative.
    const int textWidth = std::max(0, bytesBox.left() - spacing - textLeft);
    const QFont nameFont = style::font(style::TextRole::body);
    const QFont captionFont = style::font(style::TextRole::caption);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics captionMetrics(captionFont);
    const int linesHeight = nameMetrics.height() + 1 + captionMetrics.height();
    // Centres the two-line block in the row, e.g. a 40-high rect with 32 of text starts 4 below
    // the top.
    const int top = r.top() + (r.height() - linesHeight) / 2;
    painter->setFont(nameFont);
    painter->setPen(primary);
    painter->drawText(QRect(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(qtext(record->name), Qt::ElideMiddle, textWidth));
    painter->setFont(captionFont);
    painter->setPen(secondary);
    painter->drawText(QRect(textLeft, top + nameMetrics.height() + 1, textWidth, captionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(caption(*record), Qt::ElideMiddle, textWidth));
    painter->restore();
}

// Acts only on a left-button release inside the button rect. Every other event returns false, so
// the view still handles selection and hover as usual.
bool HistoryRow::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                             const QModelIndex& index) {
    const CleaningRecord* record = records_.recordAt(index);
    if (!record) return false;
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !putBackButtonRect(option).contains(mouse->position().toPoint()))
        return false;
    return putBack(*record);
}

// Never once the file is back. Otherwise the file can be put back now, or its row was last painted
// with the button.
bool HistoryRow::offersPutBack(const CleaningRecord& record) const {
    return !record.putBack && (offered_.count(record.id) > 0 || record.canPutBack());
}

bool HistoryRow::putBack(const CleaningRecord& record) {
    if (!offersPutBack(record)) return false;
    // The log replaces its list (and this model's rows) once put back: it takes a copy.
    log_.putBack(record);
    return true;
}

// For example "photo.jpg, Moved to Trash · <place> · <date>, 3 MB", with ", Put back" appended
// once the file is back.
QString HistoryRow::accessibleRowName(const QAbstractItemView&, const QModelIndex& index) const {
    const CleaningRecord* record = records_.recordAt(index);
    if (!record) return {};
    QString name = tr("%1, %2, %3").arg(qtext(record->name), caption(*record), byteCount(record->bytes));
    if (record->putBack) name += QStringLiteral(", ") + putBackDoneText();
    return name;
}

// At most one control, the button, placed from the option the view would give this row; empty when
// the row offers no put-back.
std::vector<AccessibleRows::Control> HistoryRow::rowControls(const QAbstractItemView& view, const QModelIndex& index) const {
    const CleaningRecord* record = records_.recordAt(index);
    if (!record || !offersPutBack(*record)) return {};
    return {{putBackButtonText(), putBackButtonRect(rowOption(view, index))}};
}

// Uses the same test as rowControls, so the count and the list agree: 1 or 0.
int HistoryRow::rowControlCount(const QAbstractItemView&, const QModelIndex& index) const {
    const CleaningRecord* record = records_.recordAt(index);
    return record && offersPutBack(*record) ? 1 : 0;
}

// Control 0 is the only one; other numbers are ignored, and putBack itself still checks
// offersPutBack.
void HistoryRow::pressRowControl(QAbstractItemView&, const QModelIndex& index, int control) {
    if (const CleaningRecord* record = records_.recordAt(index); record && control == 0) putBack(*record);
}

} // namespace tidlow
