#include "MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>

#include "ContentView.h"
#include "Style.h"
#include "model/AppModel.h"

namespace tidlow {

MainWindow::MainWindow(AppModel& model, QWidget* parent) : QMainWindow(parent), model_(model) {
    setWindowTitle(tr("Tidlow"));
    setObjectName(QStringLiteral("main"));
    content_ = new ContentView(model_, this);
    setCentralWidget(content_);
    // The content itself, below the menu bar, is never smaller than this.
    content_->setMinimumSize(820, 520);
    resize(1100, 720);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    scanAgain_ = file->addAction(style::symbol(QStringLiteral("arrow.clockwise")), tr("Scan Again"));
    scanAgain_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(scanAgain_, &QAction::triggered, content_, &ContentView::startScan);
    file->addSeparator();
    settings_ = file->addAction(tr("Settings…"));
    settings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings_, &QAction::triggered, this, &MainWindow::settingsRequested);
    QAction* quit = file->addAction(tr("Quit"), qApp, &QApplication::quit);
    quit->setShortcut(QKeySequence::Quit);

    QMenu* windows = menuBar()->addMenu(tr("&Window"));
    history_ = windows->addAction(tr("Cleaning History"));
    history_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    connect(history_, &QAction::triggered, this, &MainWindow::historyRequested);

    // The program's commands, not this window's: they answer in every window of the program that offers
    // them (the application adds them to its other windows).
    for (QAction* command : {scanAgain_, settings_, history_}) command->setShortcutContext(Qt::ApplicationShortcut);

    const auto followPhase = [this] { scanAgain_->setEnabled(!model_.phase().isWorking()); };
    connect(&model_, &AppModel::phaseChanged, this, followPhase);
    followPhase();
}

} // namespace tidlow
