#pragma once
#include <QObject>

class QSystemTrayIcon;

namespace tidlow {

class MenuBarContent;
class MenuBarItemSetting;
class SizeMonitor;

/// The tray item: the symbol as its icon, the label (the total, or "Tidlow") as its tooltip, and the menu
/// `MenuBarContent`, which opens on a click as well as on the context click. It is shown exactly while the
/// setting says so, and follows a change of the setting at once.
class MenuBarItem : public QObject {
    Q_OBJECT

public:
    MenuBarItem(SizeMonitor& monitor, MenuBarItemSetting& setting, QObject* parent = nullptr);
    ~MenuBarItem() override;

    QSystemTrayIcon& trayIcon() const { return *trayIcon_; }
    MenuBarContent& menu() const { return *menu_; }

private:
    void updateLabel();

    SizeMonitor& monitor_;
    MenuBarContent* menu_;
    QSystemTrayIcon* trayIcon_;
};

} // namespace tidlow
