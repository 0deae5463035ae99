#include "AccessibleWindows.h"

#include <mutex>

#include <QAccessibleWidget>
#include <QWidget>

namespace tidlow {

namespace {

QAccessibleInterface* windowInterfaceFor(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // Asked once per class of the object's ancestry: answered for its own class only, and only where Qt
    // would see no more than a plain widget.
    if (!widget || !widget->isWindow() || className != QLatin1String(object->metaObject()->className()) ||
        object->metaObject()->superClass() != &QWidget::staticMetaObject)
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

} // namespace

void installWindowAccessibility() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(windowInterfaceFor); });
}

} // namespace tidlow
