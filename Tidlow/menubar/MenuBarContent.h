#pragma once
#include <cstdint>
#include <vector>

#include <QMenu>
#include <QString>

namespace tidlow {

class SizeMonitor;

/// The menu of the tray item. A tray shows no text beside its icon, so the menu starts with the item's label
/// (the symbol and the total, or "Tidlow"); then what the size monitor measured and when; then "Open Tidlow",
/// "Cleaning History", "Check Now", "Settings…" and "Quit Tidlow". The rows above the actions are plain
/// texts, redrawn whenever the monitor publishes and whenever the menu is shown.
class MenuBarContent : public QMenu {
    Q_OBJECT

public:
    explicit MenuBarContent(SizeMonitor& monitor, QWidget* parent = nullptr);

    /// The tray item's label: the total in file style when it is above zero, else "Tidlow".
    static QString labelText(int64_t total);
    /// The label row's text.
    QString label() const;
    /// The texts of the rows between the label and the actions, top to bottom.
    std::vector<QString> statusTexts() const;

signals:
    /// The user asked for the window of this identifier ("main", "history").
    void openWindowRequested(const QString& identifier);
    void settingsRequested();
    void quitRequested();

private:
    void updateRows();

    SizeMonitor& monitor_;
    QAction* label_ = nullptr;
    QAction* divider_ = nullptr;
    std::vector<QAction*> rows_;
};

} // namespace tidlow
