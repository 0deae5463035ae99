#pragma once
#include <QWidget>

class QTabWidget;

namespace tidlow {

class LoginItem;
class MenuBarItemSetting;
class ReminderSettings;
class SizeMonitor;

/// The settings window: 500 x 520, not resizable, with one tab, "Reminders".
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    SettingsWindow(SizeMonitor& monitor, MenuBarItemSetting& showMenuBarItem, LoginItem& loginItem,
                   QWidget* parent = nullptr);

    QTabWidget& tabs() const { return *tabs_; }
    ReminderSettings& reminders() const { return *reminders_; }

private:
    QTabWidget* tabs_;
    ReminderSettings* reminders_;
};

} // namespace tidlow
