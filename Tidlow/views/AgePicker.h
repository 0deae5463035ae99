#pragma once
#include <QComboBox>

namespace tidlow {

class AppModel;

/// The compact age filter of the chat and large-files bars, bound both ways to `AppModel::ageFilter`:
/// "Any age", "Older than 3 months", "Older than 6 months", "Older than 1 year", "Older than 2 years".
class AgePicker : public QComboBox {
    Q_OBJECT

public:
    explicit AgePicker(AppModel& model, QWidget* parent = nullptr);

private:
    void showModelValue();
    AppModel& model_;
};

} // namespace tidlow
