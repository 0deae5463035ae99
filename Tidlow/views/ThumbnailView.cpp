/*
 * Paints each entry's square thumbnail into an item view's cells and loads missing pictures in the
 * background. paint draws a cached picture when there is one; otherwise it draws the kind's symbol
 * and calls request. request queues the row once, and startWaiting runs after the current paint,
 * starting loads newest first up to a thread-count limit. finished repaints on success or records
 * the failure, then starts the next queued load. requested_ holds ids queued or loading, and
 * failed_ holds failures that are not retried while their rows stay on screen.
 */
#include "ThumbnailView.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QThread>

#include "Style.h"
#include "desktop/EntryThumbnail.h"
#include "model/AppModel.h"

namespace tidlow {

namespace {

// Corner radius of the thumbnail square, used for both the clip and the hairline.
constexpr qreal cornerRadius = 6;

/// The picture scaled to fill the square, its overflow cut evenly from both ends.
void paintCovering(QPainter& painter, const QRect& rect, const QImage& image) {
    // The larger ratio makes the image cover both sides: for a 200×100 image in a 50×50 square,
    // the scale is 0.5. That shows a 100×100 part of the image, starting 50 pixels from the left.
    const qreal scale = std::max(qreal(rect.width()) / image.width(), qreal(rect.height()) / image.height());
    const QSizeF shown(rect.width() / scale, rect.height() / scale);
    const QRectF source(QPointF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2), shown);
    painter.drawImage(QRectF(rect), image, source);
}

/// A white play triangle on a half-black circle, in the middle of the square.
void paintPlayBadge(QPainter& painter, const QRect& rect) {
    const QFont font = style::font(style::TextRole::caption2);
    const qreal glyph = QFontMetricsF(font).capHeight() + 1;
    // The circle is the cap height plus one, with 3 pixels of padding on each side.
    const qreal diameter = glyph + 2 * 3;
    const QPointF centre = QRectF(rect).center();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 128));
    painter.drawEllipse(centre, diameter / 2, diameter / 2);
    QPainterPath triangle;
    const qreal half = glyph / 2;
    // The triangle's back edge sits 0.7 of a half-glyph left of centre and its tip a full half
    // right, which shifts its bulk slightly right.
    triangle.moveTo(centre.x() - half * 0.7, centre.y() - half);
    triangle.lineTo(centre.x() + half, centre.y());
    triangle.lineTo(centre.x() - half * 0.7, centre.y() + half);
    triangle.closeSubpath();
    painter.setBrush(Qt::white);
    painter.drawPath(triangle);
}

} // namespace

void openPreview(AppModel& model, const Entry& entry) { model.preview(entry); }

// Parented to the view, so it is destroyed along with the view.
ThumbnailView::ThumbnailView(AppModel& model, QAbstractItemView& view) : QObject(&view), model_(model), view_(view) {
    // A new appearance of a row tries a failed picture again: scrolling brings rows back into view.
    connect(view_.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { failed_.clear(); });
    // So do a section opened again and a window made taller: each paint first forgets the failures of rows
    // that are no longer on screen.
    view_.viewport()->installEventFilter(this);
}

bool ThumbnailView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_.viewport() && event->type() == QEvent::Paint)
        std::erase_if(failed_, [this](const auto& failure) { return !isShown(failure.second); });
    return QObject::eventFilter(watched, event);
}

const char* ThumbnailView::kindSymbolName(MediaKind kind) {
    switch (kind) {
    case MediaKind::image: return "photo";
    case MediaKind::video: return "video";
    case MediaKind::audio: return "waveform";
    case MediaKind::document: return "doc";
    case MediaKind::other: return "questionmark.square.dashed";
    }
    return "questionmark.square.dashed";
}

void ThumbnailView::paint(QPainter& painter, const QRect& rect, const Entry& entry, const QModelIndex& index,
                          const QStyleOptionViewItem& option) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath square;
    square.addRoundedRect(QRectF(rect), cornerRadius, cornerRadius);
    // The clip rounds every layer drawn below, up to the restore.
    painter.setClipPath(square);
    painter.fillPath(square, style::colour(style::Colour::quaternary, option.widget));

    // The cached lookup only; loading a picture is left to request.
    const std::optional<QImage> picture = cachedEntryThumbnail(model_, entry, side);
    if (picture && !picture->isNull()) {
        paintCovering(painter, rect, *picture);
    } else {
        // The 20-pixel symbol is centred in the square, with a one-pixel nudge down and to the
        // right.
        const int symbolSide = 20;
        const QPixmap symbol =
            style::tintedSymbol(QString::fromLatin1(kindSymbolName(entry.kind)), symbolSide,
                                style::colour(style::Colour::secondary, option.widget),
                                painter.device()->devicePixelRatioF());
        if (!symbol.isNull())
            painter.drawPixmap(QRect(rect.center().x() - symbolSide / 2 + 1, rect.center().y() - symbolSide / 2 + 1,
                                     symbolSide, symbolSide),
                               symbol);
        // A row that failed and is still on screen is not requested again, which keeps repaints
        // from looping.
        if (!failed_.count(entry.id)) request(entry, index);
    }
    // The badge goes over either the picture or the symbol, inside the clip.
    if (entry.kind == MediaKind::video) paintPlayBadge(painter, rect);
    painter.restore();
    // A document's first page is mostly white, as the row behind it is: a hairline shows the page's edge.
    if (picture && !picture->isNull() && entry.kind == MediaKind::document) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(style::colour(style::Colour::quaternary, option.widget).darker(130), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
        painter.restore();
    }
}

void ThumbnailView::request(const Entry& entry, const QModelIndex& index) {
    // The set's insert fails for an id already queued or loading, so each entry is asked for at
    // most once at a time.
    if (!requested_.insert(entry.id).second) return;
    waiting_.emplace_back(QPersistentModelIndex(index), entry);
    // Started after the paint, so that painting never waits for anything.
    QMetaObject::invokeMethod(this, &ThumbnailView::startWaiting, Qt::QueuedConnection);
}

bool ThumbnailView::isShown(const QPersistentModelIndex& index) const {
    if (!index.isValid()) return false;
    // A row that was removed has an invalid index and counts as not shown.
    return view_.visualRect(index).intersects(view_.viewport()->rect());
}

void ThumbnailView::startWaiting() {
    // At least two loads run at once, even where Qt reports a single thread.
    const int most = std::max(2, QThread::idealThreadCount());
    while (running_ < most && !waiting_.empty()) {
        // The newest first: the rows the user looks at now.
        auto [index, entry] = std::move(waiting_.back());
        waiting_.pop_back();
        // A row scrolled away before its turn is dropped and its id released, so a later paint can
        // request it again.
        if (!isShown(index)) {
            requested_.erase(entry.id);
            continue;
        }
        ++running_;
        // The coroutine gets its arguments by value, so they survive its suspension; the QPointer
        // skips the callback if the view has been destroyed meanwhile.
        [](QPointer<ThumbnailView> self, AppModel* model, Entry entry, QPersistentModelIndex row) -> QCoro::Task<> {
            const std::optional<QImage> picture = co_await entryThumbnail(*model, entry, side);
            if (self) self->finished(entry.id, row, picture.has_value());
        }(QPointer<ThumbnailView>(this), &model_, std::move(entry), std::move(index));
    }
}

void ThumbnailView::finished(const std::string& id, const QPersistentModelIndex& row, bool madePicture) {
    // Frees the slot and the id whatever the outcome.
    --running_;
    requested_.erase(id);
    // The repaint lets paint find the new picture in the cache.
    if (madePicture) view_.viewport()->update();
    else failed_.insert_or_assign(id, row);
    // The freed slot goes to the next queued row before listeners hear of the finish.
    startWaiting();
    emit requestFinished();
}

} // namespace tidlow
