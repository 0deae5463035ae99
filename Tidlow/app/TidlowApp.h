#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace tidlow {

class AppModel;
class LoginItem;
class MainWindow;
class MenuBarItem;
class PhotosSource;
class Workspace;

/// The application: owns the one `AppModel` for the whole process and every window the user can open, each
/// by its identifier ("main", "history", "settings", and those registered later). A window is made on first
/// use and kept when closed, so that reopening it shows the model's current state; opening a window that is
/// open brings it to the front.
///
/// It starts the size monitor as soon as the event loop runs, whether or not a window or the tray item is
/// shown, and holds the tray item, which is shown while the setting "showMenuBarItem" says so. While the
/// tray item is shown, or while reminders are on, the program goes on running when its last window is closed
/// (quit from the tray menu; opening the program again shows the window), so that the monitor keeps checking;
/// otherwise closing the last window quits, since nothing would be left to do.
class TidlowApp : public QObject {
    Q_OBJECT

public:
    /// The services the model is given; empty ones are the desktop's own (the workspace) or the Pictures
    /// library's (the Photos source).
    struct Services {
        std::shared_ptr<Workspace> workspace;
        std::shared_ptr<PhotosSource> photosSource;
    };
    explicit TidlowApp(Services services = {}, QObject* parent = nullptr);
    ~TidlowApp() override;

    AppModel& model() const { return *model_; }

    /// Makes the window of `id` from now on with `factory` (called once, on first use). The window should be
    /// a top-level widget with its title set.
    void registerWindow(const QString& id, std::function<QWidget*()> factory);
    /// Shows the window of `id` (made on first use) and brings it to the front; null for an unknown id.
    QWidget* openWindow(const QString& id);
    /// The window of `id` when it has been made; null otherwise.
    QWidget* window(const QString& id) const;
    MainWindow* mainWindow();
    /// The tray item, made while the session bus is known to answer (or to be absent): at once, or when a bus
    /// silent at first answers; never with a bus that stays silent.
    bool hasMenuBarItem() const { return menuBarItem_ != nullptr; }
    MenuBarItem& menuBarItem() const { return *menuBarItem_; }

    /// Sets the icon theme fallback, so that every symbol has an icon on desktops without a full theme.
    static void setUpIcons();

private:
    void setUpMenuBarItem();
    /// Whether the program goes on running once its last window is closed: while the tray item is shown or a
    /// reminder limit is set (0 or less: reminders are off).
    bool keepsRunningWithoutWindows() const;
    /// The window of `id`, made (not shown) when it was not yet; null for an unknown id.
    QWidget* made(const QString& id);

    std::unique_ptr<AppModel> model_;
    std::map<QString, std::function<QWidget*()>> factories_;
    std::map<QString, QPointer<QWidget>> windows_;
    std::unique_ptr<LoginItem> loginItem_;
    MenuBarItem* menuBarItem_ = nullptr;
};

/// The Photos source the application hands its model: the user's Pictures library.
std::shared_ptr<PhotosSource> makePhotosSource();

} // namespace tidlow
