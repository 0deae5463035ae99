#pragma once
#include <QPoint>
#include <QRect>
#include <QString>

class QEvent;
class QPainter;
class QWidget;

namespace tidlow {

/// The small push button that some rows paint for themselves (no widget per row): drawn by the desktop's
/// style in the caption font, so that it looks like the window's other small buttons.
namespace RowButton {

/// The button's size for `text`.
QSize size(const QString& text, const QWidget* widget);
/// The button's rectangle for `text`, its trailing edge at `right`, centred on `centreY`.
QRect placed(const QString& text, const QWidget* widget, int right, int centreY);
/// Paints the button into `rect`.
void paint(QPainter& painter, const QRect& rect, const QString& text, const QWidget* widget);

/// How a mouse event on a header row that paints buttons is taken: presses are swallowed (so the row's
/// highlight does not move), and a left-button release acts at the returned point.
enum class HeaderEvent { ignored, swallowed, released };
HeaderEvent headerEvent(const QEvent* event, QPoint* releasedAt);

} // namespace RowButton
} // namespace tidlow
