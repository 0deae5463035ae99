// tidlow-screenshots OUTDIR: drives the real application through every phase, tab and dialog of the main
// window on the home it is given (HOME and the XDG folders point into a sample home) and saves a picture
// of each in OUTDIR. Used by scripts/demo where there is no display (under Xvfb), so that the window can be
// looked at.
#include <cstdio>
#include <filesystem>
#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <unistd.h>

#include "ChatsList.h"
#include "ClutterList.h"
#include "ContentView.h"
#include "DuplicatesList.h"
#include "EntryListModel.h"
#include "EntryListView.h"
#include "LargeFilesList.h"
#include "MainWindow.h"
#include "ThumbnailView.h"
#include "app/TidlowApp.h"
#include "model/AppModel.h"
#include "support/PoolFilePermissions.h"

using namespace tidlow;
namespace fs = std::filesystem;

namespace {

QString outFolder;
int shotNumber = 0;

bool waitFor(const std::function<bool()>& condition, int seconds = 120) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > seconds * 1000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return true;
}

void settle() {
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

// The whole screen where there is one (a window manager's placement and the dialogs over the window show),
// else the window itself.
void shoot(QWidget* window, const QString& name) {
    settle();
    // Pictures are asked for when their rows are painted and arrive later: wait until none is on its way.
    waitFor([&] {
        for (const ThumbnailView* thumbnails : window->findChildren<ThumbnailView*>())
            if (thumbnails->requestsInProgress() > 0) return false;
        return true;
    }, 30);
    settle();
    QPixmap picture;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        picture = window->screen()->grabWindow(0, window->frameGeometry().x(), window->frameGeometry().y(),
                                               window->frameGeometry().width(), window->frameGeometry().height());
    else
        picture = window->grab();
    const QString file = QStringLiteral("%1/%2-%3.png").arg(outFolder).arg(++shotNumber, 2, 10, QLatin1Char('0')).arg(name);
    picture.save(file);
    std::printf("  %s\n", qPrintable(file));
}

bool settled(const AppModel& model) { return !model.phase().isWorking(); }

/// The largest chat opened and selected from the keyboard (Right, then Space on its header), then put back.
void shootChatsFromTheKeyboard(QWidget* window, ContentView& content) {
    auto* chats = qobject_cast<ChatsList*>(content.shownList());
    if (!chats || chats->chats().empty()) return;
    EntryListView& list = *chats->list();
    list.setFocus();
    list.setCurrentIndex(list.listModel().sectionIndex(0));
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Space}) QTest::keyClick(&list, key);
    shoot(window, "chats-keyboard");
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Left}) QTest::keyClick(&list, key);
}

/// Waits for the tab's analysis to finish: its result is published once it has started and run.
void waitForTab(const AppModel& model, Tab tab) {
    if (tab == Tab::similar)
        waitFor([&] { return model.similarSections().has_value() && !model.isFindingSimilar(); }, 300);
    else if (tab == Tab::clutter)
        waitFor([&] { return model.clutterSections().has_value() && !model.isFindingClutter(); }, 300);
    settle();
}

QString tabName(Tab tab) {
    return QString::fromUtf8(std::string(rawValue(tab)).c_str()).toLower().replace(QLatin1String(" & "), QLatin1String("-"));
}

QMessageBox* openDialog(ContentView& content) {
    QMessageBox* box = nullptr;
    waitFor([&] { return (box = content.trashDialog() ? content.trashDialog() : content.compressDialog()) != nullptr; }, 5);
    return box;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tidlow"));
    QApplication::setApplicationName(QStringLiteral("Tidlow"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: tidlow-screenshots OUTDIR\n");
        return 2;
    }
    outFolder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outFolder);
    const fs::path home = QDir::homePath().toStdString();

    TidlowApp app;
    AppModel& model = app.model();
    // Idle: nothing chosen, nothing scanned.
    model.setSource(std::nullopt);
    MainWindow* window = app.mainWindow();
    window->resize(1100, 720);
    window->move(40, 30);
    ContentView& content = *window->content();
    shoot(window, "idle");

    // The working phase, caught as the scan starts.
    bool caughtWorking = false;
    QObject::connect(&model, &AppModel::phaseChanged, window, [&] {
        if (!caughtWorking && model.phase().isWorking()) {
            caughtWorking = true;
            shoot(window, "working");
        }
    });
    model.setSource(Source::mac(WhatsAppLocation::whatsApp));
    waitFor([&] { return settled(model); });
    shoot(window, "duplicates");

    for (const Tab tab : {Tab::similar, Tab::clutter, Tab::chats, Tab::large}) {
        model.setTab(tab);
        waitForTab(model, tab);
        shoot(window, tabName(tab));
        if (tab == Tab::chats) shootChatsFromTheKeyboard(window, content);
    }
    model.setLargeThresholdMB(0);
    shoot(window, "large-any-size");
    model.setLargeThresholdMB(100);
    shoot(window, "large-nothing-matches");
    model.setLargeThresholdMB(20);

    // The dialogs, over the duplicates with every extra copy selected.
    model.setTab(Tab::duplicates);
    settle();
    content.confirmTrash();
    if (QMessageBox* box = openDialog(content)) {
        shoot(window, "trash-dialog");
        box->reject();
    }
    waitFor([&] { return !content.trashDialog(); }, 5);
    content.confirmCompress();
    if (QMessageBox* box = openDialog(content)) {
        shoot(window, "compress-dialog");
        box->reject();
    }
    waitFor([&] { return !content.compressDialog(); }, 5);

    // Moving the extra copies to the Trash: the result message in the action bar.
    content.confirmTrash();
    if (QMessageBox* box = openDialog(content)) {
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QLatin1String("Move to Trash")) button->click();
        waitFor([&] { return settled(model) && model.lastResult().has_value(); });
        shoot(window, "after-trash");
    }

    // WhatsApp Business, a chosen folder, the Pictures library, a vanished folder.
    model.setSource(Source::mac(WhatsAppLocation::business));
    waitFor([&] { return settled(model); });
    shoot(window, "business");
    model.addFolder(home / "Documents" / "WhatsApp Backup");
    waitFor([&] { return settled(model); });
    shoot(window, "folder");
    model.setSource(Source::photos());
    waitFor([&] { return settled(model); });
    shoot(window, "pictures-duplicates");
    for (const Tab tab : {Tab::similar, Tab::clutter, Tab::large}) {
        model.setTab(tab);
        waitForTab(model, tab);
        shoot(window, QStringLiteral("pictures-") + tabName(tab));
    }
    // Every item of the library, with the long names.
    model.setLargeThresholdMB(0);
    shoot(window, QStringLiteral("pictures-large-any-size"));
    model.setLargeThresholdMB(20);
    // The clutter sections open, with the library's pictures in their rows.
    model.setTab(Tab::clutter);
    waitForTab(model, Tab::clutter);
    if (auto* clutter = qobject_cast<ClutterList*>(content.shownList()))
        for (const ClutterKind kind : {ClutterKind::greeting, ClutterKind::screenshot, ClutterKind::sticker})
            clutter->setExpanded(kind, true);
    shoot(window, QStringLiteral("pictures-clutter-open"));
    model.setTab(Tab::duplicates);
    model.addFolder(home / "Old Phone Backup (deleted)");
    waitFor([&] { return settled(model); });
    shoot(window, "failed");

    // A folder the system keeps private: the access prompt. As root, file permissions only hold once the
    // override capabilities are dropped.
    const fs::path locked = home / "Private Folder";
    fs::create_directories(locked / "chat");
    fs::permissions(locked, fs::perms::none);
    {
        std::unique_ptr<test::PoolFilePermissions> obeyPermissions;
        if (::geteuid() == 0) obeyPermissions = std::make_unique<test::PoolFilePermissions>();
        model.addFolder(locked);
        waitFor([&] { return settled(model); });
        shoot(window, "access-prompt");
    }
    fs::permissions(locked, fs::perms::owner_all);
    model.removeFolder(locked);

    // The smallest window, on the duplicates.
    model.setSource(Source::mac(WhatsAppLocation::whatsApp));
    waitFor([&] { return settled(model); });
    window->resize(820, 520);
    shoot(window, "smallest-window");

    QWidget* history = app.openWindow(QStringLiteral("history"));
    history->move(80, 60);
    shoot(history, "history-window");
    return 0;
}
