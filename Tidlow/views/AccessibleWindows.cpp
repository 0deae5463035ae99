#include "AccessibleWindows.h"

#include <mutex>

#include <QAccessibleWidget>
#include <QWidget>

namespace tidlow {

namespace {

/// Whether the class is one of this program's (Qt's own widgets, a menu among them, have their own
/// interfaces, which must stay theirs).
bool isOwnClass(const QMetaObject& meta) {
    return QLatin1String(meta.className()).startsWith(QLatin1String("tidlow::"));
}

QAccessibleInterface* windowInterfaceFor(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // Asked once per class of the object's ancestry: answered for its own class only, and only where Qt
    // would see no more than a plain widget: a window of this program's own, never a menu or another popup.
    if (!widget || !widget->isWindow() || className != QLatin1String(object->metaObject()->className()) ||
        object->metaObject()->superClass() != &QWidget::staticMetaObject || !isOwnClass(*object->metaObject()))
        return nullptr;
    const Qt::WindowType type = widget->windowType();
    if (type != Qt::Window && type != Qt::Dialog) return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

} // namespace

void installWindowAccessibility() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(windowInterfaceFor); });
}

} // namespace tidlow
