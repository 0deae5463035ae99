#pragma once
#include <QRect>

class QPainter;
class QStyleOptionViewItem;

namespace tidlow {

class AppModel;
struct Entry;

// The square picture of a row and what a click on it does. Today it shows the symbol of the entry's kind;
// the thumbnail store draws the file's own picture here once it has one.

/// The symbol name of a media kind's picture ("photo", "film", "waveform", "doc", ...).
const char* kindSymbolName(const struct Entry& entry);

/// Paints the entry's picture into the square `rect`.
void paintThumbnail(QPainter& painter, const QRect& rect, const Entry& entry, const QStyleOptionViewItem& option);

/// Opens the preview of the entry (the "Preview" item and a click on the picture).
void openPreview(AppModel& model, const Entry& entry);

} // namespace tidlow
