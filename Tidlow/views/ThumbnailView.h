#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>

#include <QObject>
#include <QPersistentModelIndex>
#include <QRect>

#include "model/Entry.h"

class QAbstractItemView;
class QPainter;
class QStyleOptionViewItem;

namespace tidlow {

class AppModel;

/// Opens the preview of the entry (the "Preview" item and a click on the picture): its file, or the copy the
/// Photos source writes for a library item. Returns at once; the model's task runs on by itself.
void openPreview(AppModel& model, const Entry& entry);

/// The square picture of the rows of one list: a grey rounded square with the file's picture, or the symbol
/// of its kind while it has none, and a play badge on videos. Painting a row asks for its picture (`entryThumbnail`)
/// when the thumbnail store does not hold it yet, so pictures are made only for rows that are shown; the
/// row is repainted when its picture arrives.
///
/// At most one request per entry runs at a time, and at most as many as the machine has cores: the others
/// wait, the newest first, and one whose row has left the screen meanwhile is dropped (it is asked again when
/// the row is painted again). A picture that could not be made is asked again at its row's next appearance:
/// once the row has left the screen (scrolled away, its section closed, the window made smaller) and comes back.
class ThumbnailView : public QObject {
    Q_OBJECT

public:
    /// The edge of the square, in points.
    static constexpr double side = 40;

    ThumbnailView(AppModel& model, QAbstractItemView& view);

    /// Paints the entry's square into `rect` (the row at `index`) and asks for its picture when needed.
    void paint(QPainter& painter, const QRect& rect, const Entry& entry, const QModelIndex& index,
               const QStyleOptionViewItem& option);

    /// The symbol name shown for a kind of file while it has no picture.
    static const char* kindSymbolName(MediaKind kind);

    /// Requests running or waiting (tests wait for the list to settle).
    int requestsInProgress() const { return static_cast<int>(requested_.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    /// A requested picture arrived (and its row was repainted) or could not be made.
    void requestFinished();

private:
    void request(const Entry& entry, const QModelIndex& index);
    void startWaiting();
    void finished(const std::string& id, const QPersistentModelIndex& row, bool madePicture);
    bool isShown(const QPersistentModelIndex& index) const;

    AppModel& model_;
    QAbstractItemView& view_;
    std::set<std::string> requested_;  ///< ids running or waiting
    /// Ids whose picture could not be made, with their row, for as long as the row stays on screen.
    std::map<std::string, QPersistentModelIndex> failed_;
    std::deque<std::pair<QPersistentModelIndex, Entry>> waiting_;
    int running_ = 0;
};

} // namespace tidlow
