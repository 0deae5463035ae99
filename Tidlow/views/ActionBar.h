#pragma once
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace tidlow {

class AppModel;

/// The bottom row of the results: the last action's message in green (at most three lines, the whole text
/// as its tooltip) or else "N selected · SIZE", and the three actions on the selection. "Compress…" and
/// "Move to Trash…" only ask for confirmation (`compressRequested`, `trashRequested`); the window shows the
/// dialogs.
class ActionBar : public QWidget {
    Q_OBJECT

public:
    explicit ActionBar(AppModel& model, QWidget* parent = nullptr);

    QPushButton* saveCopiesButton() const { return saveCopies_; }
    QPushButton* compressButton() const { return compress_; }
    QPushButton* trashButton() const { return trash_; }
    /// The green message label (shown while the model has a last result).
    QLabel* resultLabel() const { return resultText_; }
    /// The selection summary label (shown otherwise).
    QLabel* selectionLabel() const { return selection_; }
    bool showsResult() const;

signals:
    void compressRequested();
    void trashRequested();

private:
    void refresh();

    AppModel& model_;
    QStackedLayout* status_;
    QWidget* result_;
    QLabel* resultIcon_;
    QLabel* resultText_;
    QLabel* selection_;
    QPushButton* saveCopies_;
    QPushButton* compress_;
    QPushButton* trash_;
};

/// The number of the selected entries whose kind can be compressed (photos and videos).
int64_t compressibleCount(const AppModel& model);

} // namespace tidlow
