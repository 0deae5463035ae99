#pragma once
#include <QMainWindow>

class QAction;

namespace tidlow {

class AppModel;
class ContentView;

/// The main window, "Tidlow": the content view over the model (which is never smaller than 820 x 520), with the File
/// menu's "Scan Again" (Ctrl+R, disabled while the model is working) and the Window menu's "Cleaning
/// History" (Ctrl+Y), which asks the application to open the history window, and the File menu's
/// "Settings…" (Ctrl+,), which asks it for the settings window. Those three are the program's commands:
/// their keys work in any of its windows that carry them (`commands`).
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(AppModel& model, QWidget* parent = nullptr);

    ContentView* content() const { return content_; }
    QAction* scanAgainAction() const { return scanAgain_; }
    QAction* historyAction() const { return history_; }
    QAction* settingsAction() const { return settings_; }
    /// Scan Again, Cleaning History and Settings…, for the program's other windows.
    QList<QAction*> commands() const { return {scanAgain_, history_, settings_}; }

signals:
    void historyRequested();
    void settingsRequested();

private:
    AppModel& model_;
    ContentView* content_;
    QAction* scanAgain_;
    QAction* history_;
    QAction* settings_;
};

} // namespace tidlow
