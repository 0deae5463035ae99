#include "ClutterHeader.h"

#include <QPainter>

#include "ClutterList.h"
#include "EntryListModel.h"
#include "RowButton.h"
#include "Style.h"
#include "ViewText.h"

namespace tidlow {

namespace {

constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 6;
constexpr int chevronWidth = 12;
constexpr int labelSpacing = 8;

} // namespace

ClutterHeader::ClutterHeader(ClutterList& list, EntryListModel& model, QObject* parent)
    : EntryRowDelegate(model, parent), list_(list) {}

QString ClutterHeader::titleLine(int row) const {
    const auto& sections = list_.sections();
    if (row < 0 || row >= static_cast<int>(sections.size())) return {};
    const ClutterSection& section = sections[static_cast<size_t>(row)];
    int64_t bytes = 0;
    for (const Entry& entry : section.entries) bytes += entry.size;
    return tr("%1 · %2 · %3")
        .arg(qtext(std::string(label(section.kind))), fileCount(static_cast<int64_t>(section.entries.size())),
             byteCount(bytes));
}

QString ClutterHeader::buttonText(int row) const {
    return list_.isSectionSelected(row) ? tr("Deselect") : tr("Select All");
}

QRect ClutterHeader::buttonRect(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return RowButton::placed(buttonText(sectionRow(index)), option.widget, option.rect.right() - horizontalPadding,
                             option.rect.center().y() + 1);
}

int ClutterHeader::sectionHeaderHeight(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QFontMetrics(style::font(style::TextRole::headline)).height() + 1 +
           QFontMetrics(style::font(style::TextRole::caption)).height() + 2 * verticalPadding + 4;
}

void ClutterHeader::paintSectionHeader(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    const int row = sectionRow(index);
    const auto& sections = list_.sections();
    if (row < 0 || row >= static_cast<int>(sections.size())) return;
    const ClutterSection& section = sections[static_cast<size_t>(row)];
    const QWidget* widget = option.widget;
    painter->save();
    painter->fillRect(option.rect, option.palette.color(QPalette::AlternateBase));
    const QRect r = option.rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);

    // The chevron, in a frame 12 wide.
    const int chevronSide = 12;
    paintChevron(*painter, QRect(r.left(), r.center().y() - chevronSide / 2 + 1, chevronSide, chevronSide),
                 list_.isExpanded(section.kind), option.palette.color(QPalette::Text));

    const QRect button = buttonRect(option, index);
    RowButton::paint(*painter, button, buttonText(row), widget);

    // The title line over the explanation.
    const int textLeft = r.left() + chevronWidth + labelSpacing;
    const int textWidth = std::max(0, button.left() - labelSpacing - textLeft);
    const QFont titleFont = style::font(style::TextRole::headline);
    const QFont captionFont = style::font(style::TextRole::caption);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics captionMetrics(captionFont);
    const int top = r.top() + (r.height() - (titleMetrics.height() + 1 + captionMetrics.height())) / 2;
    painter->setFont(titleFont);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(QRect(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(titleLine(row), Qt::ElideRight, textWidth));
    painter->setFont(captionFont);
    painter->setPen(style::colour(style::Colour::secondary, widget));
    painter->drawText(QRect(textLeft, top + titleMetrics.height() + 1, textWidth, captionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(qtext(std::string(explanation(section.kind))), Qt::ElideRight,
                                                textWidth));
    painter->restore();
}

bool ClutterHeader::sectionHeaderEvent(QEvent* event, const QStyleOptionViewItem& option, const QModelIndex& index) {
    const int row = sectionRow(index);
    if (row < 0 || row >= static_cast<int>(list_.sections().size())) return false;
    return collapsibleHeaderEvent(
        event, buttonRect(option, index), [&] { list_.toggleSectionSelection(row); },
        [&] {
            const ClutterKind kind = list_.sections()[static_cast<size_t>(row)].kind;
            list_.setExpanded(kind, !list_.isExpanded(kind));
        });
}

} // namespace tidlow
