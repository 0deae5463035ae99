#include "app/TidlowApp.h"

#include <QApplication>
#include <QIcon>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "views/AccessibleWindows.h"
#include "views/DialogChangeConfirmer.h"
#include "views/FileDialogSaveFolderChooser.h"
#include "views/HistoryView.h"
#include "views/MainWindow.h"
#include "desktop/DesktopSizeMonitor.h"
#include "desktop/DesktopWorkspace.h"
#include "desktop/SessionBusProbe.h"
#include "menubar/MenuBarContent.h"
#include "menubar/MenuBarItem.h"
#include "menubar/SettingsWindow.h"
#include "model/AppModel.h"
#include "model/CleaningLog.h"
#include "model/MenuBarItemSetting.h"
#include "model/SizeMonitor.h"
#include "photos/LibraryPhotosSource.h"
#include "photos/PicturesLibrary.h"
#include "platform/ApplicationId.h"
#include "platform/AutostartLoginItem.h"

namespace tidlow {

namespace {
const QString mainWindowId = QStringLiteral("main");
} // namespace

std::shared_ptr<PhotosSource> makePhotosSource() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return std::make_shared<LibraryPhotosSource>(
        std::make_shared<PicturesLibrary>(pictures.toStdString(), std::make_shared<DialogChangeConfirmer>()));
}

TidlowApp::TidlowApp(Services services, QObject* parent) : QObject(parent) {
    setUpIcons();
    installWindowAccessibility();
    model_ = std::make_unique<AppModel>(services.workspace ? std::move(services.workspace)
                                                          : std::make_shared<DesktopWorkspace>(),
                                        services.photosSource ? std::move(services.photosSource) : makePhotosSource());
    model_->setSaveFolderChooser(std::make_shared<FileDialogSaveFolderChooser>());

    registerWindow(mainWindowId, [this] {
        auto* main = new MainWindow(*model_);
        connect(main, &MainWindow::historyRequested, this, [this] { openWindow(QStringLiteral("history")); });
        connect(main, &MainWindow::settingsRequested, this, [this] { openWindow(QStringLiteral("settings")); });
        return main;
    });
    registerWindow(QStringLiteral("history"), [] {
        auto* history = new HistoryView;
        history->setWindowTitle(tr("Cleaning History"));
        history->setObjectName(QStringLiteral("history"));
        return history;
    });

    loginItem_ = std::make_unique<AutostartLoginItem>(applicationId, QCoreApplication::applicationFilePath().toStdString());
    registerWindow(QStringLiteral("settings"), [this] {
        return new SettingsWindow(desktopSizeMonitor(), MenuBarItemSetting::shared(), *loginItem_);
    });
    // Qt's tray item connects to the session bus: it is made only while the bus is known not to be silent (at
    // once, or when a bus slow to start answers), and one turn of the event loop later, so that the window
    // shown meanwhile appears first.
    SessionBusProbe::shared().whenUsable(this, [this] { QTimer::singleShot(0, this, [this] { setUpMenuBarItem(); }); });
    // The tray item or the reminders may keep the program running without a window; decided when the last one
    // closes, whether or not there is a tray item.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QGuiApplication::lastWindowClosed, this, [this] {
        if (!keepsRunningWithoutWindows()) QCoreApplication::quit();
    });
    // Started once the event loop runs; nothing here waits for the first check.
    QTimer::singleShot(0, this, [] { desktopSizeMonitor().start(); });
    // Quitting never shows a frozen window: the windows go at once, then the history's worker gets its
    // bounded time to write.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [] {
        for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
        CleaningLog::finishWriting();
    });
}

void TidlowApp::setUpMenuBarItem() {
    menuBarItem_ = new MenuBarItem(desktopSizeMonitor(), MenuBarItemSetting::shared(), this);
    MenuBarContent& menu = menuBarItem_->menu();
    connect(&menu, &MenuBarContent::openWindowRequested, this, [this](const QString& id) { openWindow(id); });
    connect(&menu, &MenuBarContent::settingsRequested, this, [this] { openWindow(QStringLiteral("settings")); });
    connect(&menu, &MenuBarContent::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool TidlowApp::keepsRunningWithoutWindows() const {
    const bool trayItemShown =
        menuBarItem_ && menuBarItem_->trayIcon().isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
    return trayItemShown || desktopSizeMonitor().reminder().limitBytes > 0;
}

TidlowApp::~TidlowApp() {
    // Windows go before the model they show.
    for (auto& [id, window] : windows_) delete window.data();
}

void TidlowApp::setUpIcons() {
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

void TidlowApp::registerWindow(const QString& id, std::function<QWidget*()> factory) {
    factories_[id] = std::move(factory);
}

QWidget* TidlowApp::window(const QString& id) const {
    const auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.data();
}

QWidget* TidlowApp::made(const QString& id) {
    if (QWidget* window = this->window(id)) return window;
    const auto factory = factories_.find(id);
    if (factory == factories_.end()) return nullptr;
    QWidget* window = factory->second();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    windows_[id] = window;
    // The program's commands answer their keys in each of its windows, not only in the main one, which may
    // be closed (and is then made, unshown, to hold them).
    if (id != mainWindowId)
        if (auto* main = qobject_cast<MainWindow*>(made(mainWindowId))) window->addActions(main->commands());
    return window;
}

QWidget* TidlowApp::openWindow(const QString& id) {
    QWidget* window = made(id);
    if (!window) return nullptr;
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

MainWindow* TidlowApp::mainWindow() { return static_cast<MainWindow*>(openWindow(mainWindowId)); }

} // namespace tidlow
