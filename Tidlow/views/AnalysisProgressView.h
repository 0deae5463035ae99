#pragma once
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tidlow {

class AppModel;

/// The progress of a running clutter or look-alike analysis, in the middle of the list's area: a bar
/// labelled with what the analysis does, determinate with "N of M photos" once the analysis reports a total
/// of at least 1, indeterminate before; and "Cancel", which stops the analysis through the model.
class AnalysisProgressView : public QWidget {
    Q_OBJECT

public:
    AnalysisProgressView(AppModel& model, const QString& title, QWidget* parent = nullptr);

    QProgressBar* bar() const { return bar_; }
    /// The "N of M photos" line; empty while the bar is indeterminate.
    QString valueText() const;
    QPushButton* cancelButton() const { return cancel_; }

private:
    void showProgress();

    AppModel& model_;
    QLabel* title_;
    QProgressBar* bar_;
    QLabel* value_;
    QPushButton* cancel_;
};

} // namespace tidlow
