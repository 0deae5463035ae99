/*
 * Picks the tray and settings symbols from the desktop's icon theme, trying icon names in order
 * and giving a null icon when the theme has none of them.
 */
#include "menubar/MenuBarSymbols.h"

#include <initializer_list>

namespace tidlow {

namespace {
QIcon firstOf(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    return {};
}
} // namespace

QIcon menuBarSymbol() { return firstOf({"edit-clear-all", "edit-clear", "edit-clear-symbolic"}); }
QIcon bellSymbol() { return firstOf({"preferences-system-notifications", "notification-symbolic"}); }

} // namespace tidlow
