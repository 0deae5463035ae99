#include "ThumbnailView.h"

#include <QPainter>
#include <QStyleOptionViewItem>

#include "Style.h"
#include "model/AppModel.h"
#include "model/Entry.h"

namespace tidlow {

const char* kindSymbolName(const Entry& entry) {
    switch (entry.kind) {
    case MediaKind::image: return "photo";
    case MediaKind::video: return "film";
    case MediaKind::audio: return "waveform";
    case MediaKind::document: return "doc";
    case MediaKind::other: return "questionmark.square.dashed";
    }
    return "questionmark.square.dashed";
}

void paintThumbnail(QPainter& painter, const QRect& rect, const Entry& entry, const QStyleOptionViewItem& option) {
    const QIcon icon = style::symbol(QString::fromLatin1(kindSymbolName(entry)));
    if (icon.isNull()) return;
    const int side = rect.width() * 4 / 5;
    const QRect iconRect(rect.center().x() - side / 2 + 1, rect.center().y() - side / 2 + 1, side, side);
    icon.paint(&painter, iconRect, Qt::AlignCenter,
               option.state.testFlag(QStyle::State_Enabled) ? QIcon::Normal : QIcon::Disabled);
}

void openPreview(AppModel& model, const Entry& entry) {
    // Scanned files preview by their location; library items get theirs from the Photos source later.
    if (const auto file = model.fileURL(entry)) model.setPreviewURL(*file);
}

} // namespace tidlow
