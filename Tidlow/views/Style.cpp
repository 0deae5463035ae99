/*
 * Turns the abstract text roles, named colours and symbol names into concrete fonts, colours and
 * theme icons. font scales the application font by a per-role factor and sets the role's weight.
 * colour derives from the widget's palette, or the application's when no widget is given. symbol
 * walks a list of freedesktop icon names and returns the first the theme has, while tintedSymbol
 * looks for a "-symbolic" variant of those names first, falls back to symbol, and repaints the
 * icon's shape in one colour.
 */
#include "Style.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QStringList>
#include <QWidget>

namespace tidlow::style {

namespace {

// A role's size factor and weight.
struct FontShape {
    double scale;  // of the application font's size
    QFont::Weight weight;
};

FontShape shapeOf(TextRole role) {
    switch (role) {
    case TextRole::title: return {1.65, QFont::Normal};
    case TextRole::title2: return {1.3, QFont::Normal};
    case TextRole::headline: return {1.0, QFont::DemiBold};
    case TextRole::body: return {1.0, QFont::Normal};
    case TextRole::callout: return {0.93, QFont::Normal};
    case TextRole::caption: return {0.85, QFont::Normal};
    case TextRole::caption2: return {0.78, QFont::Normal};
    }
    // Reached only for a value outside the enum.
    return {1.0, QFont::Normal};
}

// Mixes channel by channel, linearly: with black text, a white window and 0.45, each channel is
// 0.45. Alpha is not mixed; fromRgbF gives an opaque colour.
QColor blend(const QColor& a, const QColor& b, double amountOfB) {
    return QColor::fromRgbF(a.redF() * (1 - amountOfB) + b.redF() * amountOfB,
                            a.greenF() * (1 - amountOfB) + b.greenF() * amountOfB,
                            a.blueF() * (1 - amountOfB) + b.blueF() * amountOfB);
}

// A window colour of less than half lightness counts as a dark palette.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

// Symbol names of the window mapped to freedesktop icon names, the first one the theme has wins.
const QHash<QString, QStringList>& symbolTable() {
    // Built once, on the first call, and shared by every later call.
    static const QHash<QString, QStringList> table{
        {"desktopcomputer", {"computer", "computer-symbolic"}},
        {"photo.on.rectangle", {"folder-pictures", "image-x-generic"}},
        {"folder", {"folder"}},
        {"plus", {"list-add", "list-add-symbolic"}},
        {"arrow.clockwise", {"view-refresh", "view-refresh-symbolic"}},
        {"exclamationmark.triangle", {"dialog-warning", "dialog-warning-symbolic"}},
        {"sidebar.left", {"view-dual", "sidebar-show-symbolic", "view-sidetree", "view-list-symbolic"}},
        {"lock.shield", {"security-high", "channel-secure-symbolic", "dialog-password"}},
        {"checkmark.circle", {"emblem-ok-symbolic", "emblem-default", "object-select-symbolic"}},
        {"checkmark.circle.fill", {"emblem-ok-symbolic", "emblem-default", "object-select-symbolic"}},
        {"checkmark.seal.fill", {"emblem-default", "emblem-ok-symbolic", "object-select-symbolic"}},
        {"trash", {"user-trash", "user-trash-symbolic", "edit-delete"}},
        {"arrow.down.right.and.arrow.up.left", {"view-restore", "zoom-out", "zoom-out-symbolic"}},
        {"square.and.arrow.down", {"document-save", "document-save-symbolic"}},
        {"clock.arrow.circlepath", {"document-open-recent", "document-open-recent-symbolic"}},
        {"bell", {"preferences-system-notifications", "notification-symbolic"}},
        {"wand.and.sparkles", {"edit-clear-all", "edit-clear", "edit-clear-symbolic"}},
        {"photo", {"image-x-generic", "image-x-generic-symbolic"}},
        {"film", {"video-x-generic", "video-x-generic-symbolic"}},
        {"video", {"video-x-generic", "camera-video-symbolic", "video-x-generic-symbolic"}},
        {"pause.circle", {"media-playback-pause", "media-playback-pause-symbolic"}},
        {"waveform", {"audio-x-generic", "audio-x-generic-symbolic"}},
        {"doc", {"x-office-document", "text-x-generic", "text-x-generic-symbolic"}},
        {"questionmark.square.dashed", {"application-x-generic", "text-x-generic", "unknown"}},
        {"eye", {"document-print-preview", "view-reveal-symbolic"}},
        {"chevron.right", {"go-next", "go-next-symbolic"}},
        {"chevron.down", {"go-down", "go-down-symbolic"}},
    };
    return table;
}

} // namespace

QFont font(TextRole role) {
    QFont f = QApplication::font();
    const FontShape shape = shapeOf(role);
    // Qt reports -1 for whichever of point and pixel size is unset, so only the set one is scaled:
    // a 13-pixel font at caption scale 0.85 becomes qRound(11.05) = 11 pixels.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * shape.scale);
    else if (f.pixelSize() > 0)
        f.setPixelSize(qRound(f.pixelSize() * shape.scale));
    // The weight is set for every role, so a body role also resets a bold application font to
    // normal.
    f.setWeight(shape.weight);
    return f;
}

// Returns exactly the role's font; nothing about the digits is changed.
QFont monospacedDigitFont(TextRole role) {
    // Qt 6.4 cannot ask a font for its tabular figures; the desktop's interface fonts (DejaVu Sans, Noto Sans,
    // Cantarell's numerals) draw digits of equal width by default, so the role's font serves.
    return font(role);
}

QColor colour(Colour which, const QWidget* widget) {
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    switch (which) {
    // Each of these two colours has a variant for a dark and for a light window, chosen by isDark.
    case Colour::green: return isDark(palette) ? QColor(0x57, 0xe3, 0x89) : QColor(0x26, 0xa2, 0x69);
    case Colour::orange: return isDark(palette) ? QColor(0xff, 0xa3, 0x48) : QColor(0xc6, 0x46, 0x00);
    // Secondary lies 45% of the way from the text colour toward the window colour, and quaternary
    // 80%, close to the background.
    case Colour::secondary: return blend(text, window, 0.45);
    case Colour::quaternary: return blend(text, window, 0.8);
    }
    // Reached only for a value outside the enum.
    return text;
}

QIcon symbol(const QString& name) {
    const auto found = symbolTable().constFind(name);
    // A name missing from the table is tried as a theme icon name in its own right.
    const QStringList candidates = found != symbolTable().constEnd() ? *found : QStringList{name};
    for (const QString& candidate : candidates)
        if (QIcon::hasThemeIcon(candidate)) return QIcon::fromTheme(candidate);
    // Null when no candidate exists in the theme.
    return {};
}

QPixmap tintedSymbol(const QString& name, int side, const QColor& colour, qreal devicePixelRatio) {
    // A one-colour (symbolic) icon keeps its shape when tinted; a full-colour one would become a blot.
    QIcon icon;
    const auto found = symbolTable().constFind(name);
    if (found != symbolTable().constEnd())
        for (const QString& candidate : *found) {
            // Each candidate is tried as its symbolic form: "folder" is looked up as
            // "folder-symbolic", while "list-add-symbolic" stays as it is.
            const QString symbolic = candidate.endsWith(QLatin1String("-symbolic")) ? candidate : candidate + QStringLiteral("-symbolic");
            if (QIcon::hasThemeIcon(symbolic)) {
                icon = QIcon::fromTheme(symbolic);
                break;
            }
        }
    // When no symbolic form exists, the plain candidates of symbol are used instead.
    if (icon.isNull()) icon = symbol(name);
    if (icon.isNull()) return {};
    // The pixmap is made at the device pixel ratio, so it stays sharp on a high-density screen.
    QPixmap pixmap = icon.pixmap(QSize(side, side), devicePixelRatio);
    QPainter painter(&pixmap);
    // SourceIn keeps the icon's alpha and replaces every visible pixel's colour with the fill.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    return pixmap;
}

void applyFont(QWidget* widget, TextRole role) { widget->setFont(font(role)); }

void applyTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    // Both roles are set, as labels draw in WindowText and item and text views in Text.
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

} // namespace tidlow::style
