#pragma once
#include <QWidget>

namespace tidlow {

/// The content of the cleaning-history window, over `CleaningLog::shared()`. At least 560 x 380.
class HistoryView : public QWidget {
    Q_OBJECT

public:
    explicit HistoryView(QWidget* parent = nullptr);
};

} // namespace tidlow
