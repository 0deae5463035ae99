/*
 * Paints and measures the header row of each chat in the chats list and answers the collapsible
 * header's questions about it. The sections are the list's filtered chats, addressed by row;
 * opening, closing and selecting all go through the list. layoutIn places, from right to left, the
 * total size, the file count, then the name with a bar under it whose length is the chat's
 * fraction from the list. paintTitle and headerLayout both use layoutIn, so what is painted and
 * what is reported for a header agree.
 */
#include "ChatRow.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "ChatsList.h"
#include "EntryListModel.h"
#include "RowButton.h"
#include "Style.h"
#include "ViewText.h"

namespace tidlow {

namespace {

constexpr int verticalPadding = 4;
constexpr int spacing = 12;
constexpr int barHeight = 5;
constexpr int minimumBarWidth = 4;
// The size column is at least this wide, so sizes line up from row to row.
constexpr int minimumTotalWidth = 70;

} // namespace

ChatRow::ChatRow(ChatsList& list, EntryListModel& model, QObject* parent)
    : CollapsibleHeaderRow(model, false, verticalPadding, parent), list_(list) {}

int ChatRow::sectionCount() const { return static_cast<int>(list_.chats().size()); }
bool ChatRow::isOpen(int row) const { return list_.isExpanded(list_.chats()[static_cast<size_t>(row)].chat->id); }
void ChatRow::setOpen(int row, bool open) {
    // A copy: opening a chat refills the list, and may replace its chats.
    const std::string id = list_.chats()[static_cast<size_t>(row)].chat->id;
    list_.setExpanded(id, open);
}
bool ChatRow::isSelected(int row) const { return list_.isChatSelected(row); }
void ChatRow::toggleSelection(int row) { list_.toggleChatSelection(row); }

QString ChatRow::headerName(int row) const {
    const FilteredChat& chat = list_.chats()[static_cast<size_t>(row)];
    // Read aloud as the chat's name, its file count and its total size.
    return tr("%1, %2, %3")
        .arg(qtext(chat.chat->name), fileCount(static_cast<int64_t>(chat.entries.size())), byteCount(chat.total));
}

int ChatRow::sectionHeaderHeight(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The name line, a 4-pixel gap and the bar; the header takes the taller of this and the
    // button, plus padding above and below and 6 more.
    const int stack = QFontMetrics(style::font(style::TextRole::headline)).height() + 4 + barHeight;
    const int button = RowButton::size(buttonText(sectionRow(index)), option.widget).height();
    return std::max(stack, button) + 2 * verticalPadding + 6;
}

ChatRow::Layout ChatRow::layoutIn(const QRect& area, int row) const {
    Layout l;
    const QFontMetrics digits(style::monospacedDigitFont(style::TextRole::body));
    QString total, count;
    // For a row out of range the texts stay empty: the count takes no width and the total its
    // minimum.
    if (row >= 0 && row < sectionCount()) {
        const FilteredChat& chat = list_.chats()[static_cast<size_t>(row)];
        total = byteCount(chat.total);
        count = fileCount(static_cast<int64_t>(chat.entries.size()));
    }
    // The button sits `spacing` after the area, which ends 8 before it.
    const int right = area.right() + 8 - spacing;
    const int totalWidth = std::max(minimumTotalWidth, digits.horizontalAdvance(total));
    l.total = QRect(right + 1 - totalWidth, area.top(), totalWidth, area.height());
    const int countWidth = digits.horizontalAdvance(count);
    l.count = QRect(l.total.left() - spacing - countWidth, area.top(), countWidth, area.height());
    // What remains left of the count, less spacing, goes to the name and the bar; it is 0 in a row
    // too narrow for them.
    const int width = std::max(0, l.count.left() - spacing - area.left());
    const int nameHeight = QFontMetrics(style::font(style::TextRole::headline)).height();
    // The name and the bar are centred vertically as one block.
    const int top = area.top() + (area.height() - (nameHeight + 4 + barHeight)) / 2;
    l.name = QRect(area.left(), top, width, nameHeight);
    l.barArea = QRect(area.left(), top + nameHeight + 4, width, barHeight);
    // For example, a width of 200 and a fraction of 0.25 give a bar 50 wide; it is never narrower
    // than 4.
    const int barWidth = std::max(minimumBarWidth, static_cast<int>(std::lround(width * list_.fraction(row))));
    // Capped at the name's width, except when that width is under 4, where the bar keeps its
    // minimum of 4.
    l.bar = QRect(area.left(), l.barArea.top(), std::min(barWidth, std::max(minimumBarWidth, width)), barHeight);
    return l;
}

ChatRow::Layout ChatRow::headerLayout(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    Layout l = layoutIn(titleArea(option, index), sectionRow(index));
    l.button = buttonRect(option, index);
    return l;
}

void ChatRow::paintTitle(QPainter& painter, const QStyleOptionViewItem& option, int row, const QRect& area) const {
    const FilteredChat& chat = list_.chats()[static_cast<size_t>(row)];
    const QWidget* widget = option.widget;
    const Layout l = layoutIn(area, row);

    const QFont nameFont = style::font(style::TextRole::headline);
    painter.setFont(nameFont);
    painter.setPen(option.palette.color(QPalette::Text));
    painter.drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(nameFont).elidedText(qtext(chat.chat->name), Qt::ElideRight, l.name.width()));

    QColor orange = style::colour(style::Colour::orange, widget);
    // The bar is drawn in orange at 70% opacity.
    orange.setAlphaF(0.7);
    QPainterPath capsule;
    // A corner radius of half the height turns the bar into a capsule.
    capsule.addRoundedRect(QRectF(l.bar), barHeight / 2.0, barHeight / 2.0);
    painter.fillPath(capsule, orange);

    painter.setFont(style::monospacedDigitFont(style::TextRole::body));
    painter.setPen(style::colour(style::Colour::secondary, widget));
    painter.drawText(l.count, Qt::AlignRight | Qt::AlignVCenter, fileCount(static_cast<int64_t>(chat.entries.size())));
    painter.setPen(option.palette.color(QPalette::Text));
    painter.drawText(l.total, Qt::AlignRight | Qt::AlignVCenter, byteCount(chat.total));
}

} // namespace tidlow
