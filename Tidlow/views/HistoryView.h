#pragma once
#include <QWidget>

class QLabel;
class QListView;
class QMessageBox;
class QPushButton;
class QStackedWidget;

namespace tidlow {

class CleaningLog;
class HistoryListModel;
class HistoryRow;
class UnavailableContentView;

/// The content of the cleaning-history window, over `CleaningLog::shared()`: the bytes cleaning has freed,
/// the last put-back failure, the records newest first with a way to put files back, and "Clear History…",
/// which asks first in a window-modal dialog and then clears only the list. At least 560 x 380.
class HistoryView : public QWidget {
    Q_OBJECT

public:
    explicit HistoryView(QWidget* parent = nullptr);

    // The parts, for tests.
    QLabel* totalLabel() const { return total_; }
    QLabel* errorLabel() const { return errorText_; }
    QPushButton* clearButton() const { return clear_; }
    QListView* list() const { return list_; }
    HistoryRow* rowDelegate() const { return rows_; }
    UnavailableContentView* emptyView() const { return empty_; }
    /// The clear dialog while it is shown; null otherwise.
    QMessageBox* clearDialog() const { return dialog_; }

    /// Shows the clear dialog (window-modal; returns at once).
    void confirmClear();

private:
    void refresh();
    void showLastError();

    CleaningLog& log_;
    QLabel* total_;
    QPushButton* clear_;
    QWidget* error_;
    QLabel* errorText_;
    QStackedWidget* content_;
    QListView* list_;
    HistoryListModel* records_;
    HistoryRow* rows_;
    UnavailableContentView* empty_;
    QMessageBox* dialog_ = nullptr;
};

} // namespace tidlow
