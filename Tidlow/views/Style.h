#pragma once
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QWidget;

// The window's three style tables: text roles as fonts relative to the application font, the few named
// colours taken from the palette, and symbol names mapped to the desktop's icon theme. Views ask these
// instead of picking sizes, colours or icon files themselves, so that a theme or a dark palette holds.

namespace tidlow::style {

/// The text roles of the window, from the largest to the smallest.
enum class TextRole { title, title2, headline, body, callout, caption, caption2 };

/// The application font sized (and for a headline, weighted) for the role.
QFont font(TextRole role);
/// The font of the role with digits of equal width, for figures that change in place.
QFont monospacedDigitFont(TextRole role);

/// The named colours. `secondary` and `quaternary` are the window's text colour at lower emphasis.
enum class Colour { green, orange, secondary, quaternary };
QColor colour(Colour colour, const QWidget* widget = nullptr);

/// The icon of a symbol name ("trash", "folder", "checkmark.seal.fill", ...) from the desktop's icon theme,
/// with the Adwaita theme behind it; a null icon for an unknown name (the caller's text then stands alone).
QIcon symbol(const QString& name);

/// The symbol drawn in one colour at `side` device-independent pixels, for marks that carry a colour
/// (the green keeper seal, the green result mark). Null when the theme has no icon for the symbol.
QPixmap tintedSymbol(const QString& name, int side, const QColor& colour, qreal devicePixelRatio = 1.0);

/// Sets the font role on a widget (keeping its other font settings).
void applyFont(QWidget* widget, TextRole role);
/// Sets a text colour on a widget's palette.
void applyTextColour(QWidget* widget, const QColor& colour);

} // namespace tidlow::style
