/*
 * Supplies the clutter list's section headers to CollapsibleHeaderRow. The section queries are
 * forwarded to ClutterList by row. The title area is painted as a headline line over a caption
 * line that holds the kind's explanation. summary builds both the painted title and the spoken
 * name from one pattern of label, file count and byte total, differing only in separators. The
 * header height is derived from the two font heights, so the two lines fit between the padding.
 */
#include "ClutterHeader.h"

#include <QPainter>

#include "ClutterList.h"
#include "EntryListModel.h"
#include "Style.h"
#include "ViewText.h"

namespace tidlow {

namespace {

// This padding is passed to the base for contentRect and counted twice in sectionHeaderHeight.
constexpr int verticalPadding = 6;

// Sums the entry sizes each time it is called; an empty section gives 0.
int64_t totalBytes(const ClutterSection& section) {
    int64_t bytes = 0;
    for (const Entry& entry : section.entries) bytes += entry.size;
    return bytes;
}

} // namespace

ClutterHeader::ClutterHeader(ClutterList& list, EntryListModel& model, QObject* parent)
    : CollapsibleHeaderRow(model, true, verticalPadding, parent), list_(list) {}

int ClutterHeader::sectionCount() const { return static_cast<int>(list_.sections().size()); }
// row indexes list_.sections() unchecked. The base calls these only for indices whose row its
// isHeader check keeps below sectionCount.
bool ClutterHeader::isOpen(int row) const { return list_.isExpanded(list_.sections()[static_cast<size_t>(row)].kind); }
void ClutterHeader::setOpen(int row, bool open) { list_.setExpanded(list_.sections()[static_cast<size_t>(row)].kind, open); }
bool ClutterHeader::isSelected(int row) const { return list_.isSectionSelected(row); }
void ClutterHeader::toggleSelection(int row) { list_.toggleSectionSelection(row); }

QString ClutterHeader::summary(const QString& pattern, int row) const {
    const ClutterSection& section = list_.sections()[static_cast<size_t>(row)];
    return pattern.arg(qtext(std::string(label(section.kind))),
                       fileCount(static_cast<int64_t>(section.entries.size())), byteCount(totalBytes(section)));
}

QString ClutterHeader::titleLine(int row) const {
    // titleLine is public, so unlike the overrides it checks the row itself and returns an empty
    // string when out of range.
    if (row < 0 || row >= sectionCount()) return {};
    return summary(tr("%1 · %2 · %3"), row);
}

QString ClutterHeader::headerName(int row) const { return summary(tr("%1, %2, %3"), row); }

int ClutterHeader::sectionHeaderHeight(const QStyleOptionViewItem&, const QModelIndex&) const {
    // Example: with a headline height of 20, a caption height of 15 and padding 6, the height is
    // 20 + 1 + 15 + 12 + 4 = 52. That leaves 40 inside contentRect for the 36-pixel text block.
    return QFontMetrics(style::font(style::TextRole::headline)).height() + 1 +
           QFontMetrics(style::font(style::TextRole::caption)).height() + 2 * verticalPadding + 4;
}

void ClutterHeader::paintTitle(QPainter& painter, const QStyleOptionViewItem& option, int row, const QRect& area) const {
    const ClutterSection& section = list_.sections()[static_cast<size_t>(row)];
    // The title line over the explanation.
    const QFont titleFont = style::font(style::TextRole::headline);
    const QFont captionFont = style::font(style::TextRole::caption);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics captionMetrics(captionFont);
    // Centres the two-line block in the area. With the numbers above, (40 - 36) / 2 puts the title
    // 2 pixels below the area's top.
    const int top = area.top() + (area.height() - (titleMetrics.height() + 1 + captionMetrics.height())) / 2;
    painter.setFont(titleFont);
    painter.setPen(option.palette.color(QPalette::Text));
    painter.drawText(QRect(area.left(), top, area.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(titleLine(row), Qt::ElideRight, area.width()));
    painter.setFont(captionFont);
    painter.setPen(style::colour(style::Colour::secondary, option.widget));
    painter.drawText(QRect(area.left(), top + titleMetrics.height() + 1, area.width(), captionMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     captionMetrics.elidedText(qtext(std::string(explanation(section.kind))), Qt::ElideRight,
                                               area.width()));
}

} // namespace tidlow
