#pragma once
#include <array>
#include <cstdint>

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;

namespace tidlow {

class LoginItem;
class MenuBarItemSetting;
class SizeMonitor;

/// The settings tab "Reminders": whether the tray item shows, the size limit for reminders and whether the
/// program starts at login, with a line on how the reminders work.
class ReminderSettings : public QWidget {
    Q_OBJECT

public:
    /// The limits offered, in bytes (decimal units); 0 means no reminders.
    static constexpr std::array<int64_t, 7> choices{0,           500000000,   1000000000, 2000000000,
                                                    5000000000, 10000000000, 20000000000};

    /// Reads whether the login item is on each time the tab is shown (the window is kept when closed);
    /// while shown, the toggle changes only by the user's hand and when the login item refuses a change.
    ReminderSettings(SizeMonitor& monitor, MenuBarItemSetting& showMenuBarItem, LoginItem& loginItem,
                     QWidget* parent = nullptr);

    QCheckBox& showMenuBarItemToggle() const { return *showMenuBarItemToggle_; }
    QComboBox& limitPicker() const { return *limitPicker_; }
    QCheckBox& openAtLoginToggle() const { return *openAtLoginToggle_; }
    /// The orange caption of a refused login item change; hidden while there is none.
    QLabel& loginErrorCaption() const { return *loginError_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showLoginState();
    void chooseLimit(int64_t limitBytes);
    void setOpenAtLogin(bool enabled);
    void showChosenLimit();

    SizeMonitor& monitor_;
    LoginItem& loginItem_;
    QCheckBox* showMenuBarItemToggle_;
    QComboBox* limitPicker_;
    QCheckBox* openAtLoginToggle_;
    QLabel* loginError_;
};

} // namespace tidlow
