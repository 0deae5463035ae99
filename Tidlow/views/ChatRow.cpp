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

constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 4;
constexpr int spacing = 12;
constexpr int chevronSide = 12;
constexpr int barHeight = 5;
constexpr int minimumBarWidth = 4;
constexpr int minimumTotalWidth = 70;

} // namespace

ChatRow::ChatRow(ChatsList& list, EntryListModel& model, QObject* parent) : EntryRowDelegate(model, parent), list_(list) {}

QString ChatRow::buttonText(int row) const { return list_.isChatSelected(row) ? tr("Deselect") : tr("Select All"); }

int ChatRow::sectionHeaderHeight(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int stack = QFontMetrics(style::font(style::TextRole::headline)).height() + 4 + barHeight;
    const int button = RowButton::size(buttonText(sectionRow(index)), option.widget).height();
    return std::max(stack, button) + 2 * verticalPadding + 6;
}

ChatRow::Layout ChatRow::headerLayout(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    Layout l;
    const int row = sectionRow(index);
    const auto& chats = list_.chats();
    const QRect r = option.rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    const int centreY = r.center().y() + 1;
    l.chevron = QRect(r.left(), centreY - chevronSide / 2, chevronSide, chevronSide);
    l.button = RowButton::placed(buttonText(row), option.widget, r.right(), centreY);
    const QFontMetrics totalMetrics(style::monospacedDigitFont(style::TextRole::body));
    const QFontMetrics countMetrics(style::monospacedDigitFont(style::TextRole::body));
    QString total, count;
    if (row >= 0 && row < static_cast<int>(chats.size())) {
        const FilteredChat& chat = chats[static_cast<size_t>(row)];
        total = byteCount(chat.total);
        count = fileCount(static_cast<int64_t>(chat.entries.size()));
    }
    const int totalWidth = std::max(minimumTotalWidth, totalMetrics.horizontalAdvance(total));
    l.total = QRect(l.button.left() - spacing - totalWidth, r.top(), totalWidth, r.height());
    const int countWidth = countMetrics.horizontalAdvance(count);
    l.count = QRect(l.total.left() - spacing - countWidth, r.top(), countWidth, r.height());
    const int left = l.chevron.right() + 1 + 8;
    const int width = std::max(0, l.count.left() - spacing - left);
    const int nameHeight = QFontMetrics(style::font(style::TextRole::headline)).height();
    const int top = r.top() + (r.height() - (nameHeight + 4 + barHeight)) / 2;
    l.name = QRect(left, top, width, nameHeight);
    l.barArea = QRect(left, top + nameHeight + 4, width, barHeight);
    const int barWidth = std::max(minimumBarWidth, static_cast<int>(std::lround(width * list_.fraction(row))));
    l.bar = QRect(left, l.barArea.top(), std::min(barWidth, std::max(minimumBarWidth, width)), barHeight);
    return l;
}

void ChatRow::paintSectionHeader(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const int row = sectionRow(index);
    const auto& chats = list_.chats();
    if (row < 0 || row >= static_cast<int>(chats.size())) return;
    const FilteredChat& chat = chats[static_cast<size_t>(row)];
    const QWidget* widget = option.widget;
    const Layout l = headerLayout(option, index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state.testFlag(QStyle::State_Selected))
        painter->fillRect(option.rect, option.palette.color(QPalette::AlternateBase));

    paintChevron(*painter, l.chevron, list_.isExpanded(chat.chat->id), style::colour(style::Colour::secondary, widget));

    const QFont nameFont = style::font(style::TextRole::headline);
    painter->setFont(nameFont);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nameFont).elidedText(qtext(chat.chat->name), Qt::ElideRight, l.name.width()));

    QColor orange = style::colour(style::Colour::orange, widget);
    orange.setAlphaF(0.7);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(l.bar), barHeight / 2.0, barHeight / 2.0);
    painter->fillPath(capsule, orange);

    painter->setFont(style::monospacedDigitFont(style::TextRole::body));
    painter->setPen(style::colour(style::Colour::secondary, widget));
    painter->drawText(l.count, Qt::AlignRight | Qt::AlignVCenter, fileCount(static_cast<int64_t>(chat.entries.size())));
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(l.total, Qt::AlignRight | Qt::AlignVCenter, byteCount(chat.total));
    RowButton::paint(*painter, l.button, buttonText(row), widget);
    painter->restore();
}

bool ChatRow::sectionHeaderEvent(QEvent* event, const QStyleOptionViewItem& option, const QModelIndex& index) {
    const int row = sectionRow(index);
    if (row < 0 || row >= static_cast<int>(list_.chats().size())) return false;
    return collapsibleHeaderEvent(
        event, headerLayout(option, index).button, [&] { list_.toggleChatSelection(row); },
        [&] {
            const std::string& id = list_.chats()[static_cast<size_t>(row)].chat->id;
            list_.setExpanded(id, !list_.isExpanded(id));
        });
}

} // namespace tidlow
