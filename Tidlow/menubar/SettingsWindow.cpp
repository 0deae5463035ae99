/*
 * Builds the settings window as a top-level window whose only content, at no margin, is a
 * document-mode tab widget with the reminders page as its one tab, at a fixed 500 by 520 size.
 */
#include "menubar/SettingsWindow.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "Style.h"
#include "menubar/ReminderSettings.h"

namespace tidlow {

SettingsWindow::SettingsWindow(SizeMonitor& monitor, MenuBarItemSetting& showMenuBarItem, LoginItem& loginItem,
                               QWidget* parent)
    : QWidget(parent, Qt::Window),
      tabs_(new QTabWidget(this)),
      reminders_(new ReminderSettings(monitor, showMenuBarItem, loginItem)) {
    setWindowTitle(tr("Tidlow Settings"));
    tabs_->addTab(reminders_, style::symbol(QStringLiteral("bell")), tr("Reminders"));
    tabs_->setDocumentMode(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    // Sets the minimum and maximum size to the same value, so the window cannot be resized.
    setFixedSize(500, 520);
}

} // namespace tidlow
