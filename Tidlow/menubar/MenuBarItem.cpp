#include "menubar/MenuBarItem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QSystemTrayIcon>

#include "Style.h"
#include "menubar/MenuBarContent.h"
#include "model/MenuBarItemSetting.h"
#include "model/SizeMonitor.h"
#include "platform/ApplicationId.h"

namespace tidlow {

MenuBarItem::MenuBarItem(SizeMonitor& monitor, MenuBarItemSetting& setting, QObject* parent)
    : QObject(parent), monitor_(monitor), menu_(new MenuBarContent(monitor)), trayIcon_(new QSystemTrayIcon(this)) {
    // A tray item without an icon is not shown at all, so a theme without the symbol gets the program's icon.
    QIcon icon = style::symbol(QStringLiteral("wand.and.sparkles"));
    if (icon.isNull()) icon = QIcon::fromTheme(applicationId);
    if (icon.isNull()) icon = QGuiApplication::windowIcon();
    trayIcon_->setIcon(icon);
    trayIcon_->setContextMenu(menu_);
    // A menu bar item opens its menu on a plain click; trays that only send the click get the menu too.
    connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && !menu_->isVisible()) menu_->popup(QCursor::pos());
    });
    connect(&monitor_, &SizeMonitor::sizesChanged, this, &MenuBarItem::updateLabel);
    connect(&setting, &MenuBarItemSetting::valueChanged, trayIcon_, &QSystemTrayIcon::setVisible);
    updateLabel();
    trayIcon_->setVisible(setting.value());
}

// The menu has no parent widget (a tray menu is a window of its own), so it goes with the item.
MenuBarItem::~MenuBarItem() { delete menu_; }

void MenuBarItem::updateLabel() { trayIcon_->setToolTip(MenuBarContent::labelText(monitor_.total())); }

} // namespace tidlow
