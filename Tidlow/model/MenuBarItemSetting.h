#pragma once
#include <QObject>

namespace tidlow {

/// Whether the tray item is shown: the setting "showMenuBarItem", true while it is absent. The settings
/// window writes it and the tray item follows it at once, through the one shared instance.
class MenuBarItemSetting : public QObject {
    Q_OBJECT

public:
    static MenuBarItemSetting& shared();

    bool value() const { return value_; }
    /// Stores the value; tells (`valueChanged`) only when it differs.
    void setValue(bool value);

signals:
    void valueChanged(bool value);

private:
    MenuBarItemSetting();
    bool value_ = true;
};

} // namespace tidlow
