/*
 * A combo box listing every age filter, each item carrying the filter's raw value, kept in step
 * both ways with the model's age filter.
 */
#include "AgePicker.h"

#include "ViewText.h"
#include "model/AppModel.h"

namespace tidlow {

AgePicker::AgePicker(AppModel& model, QWidget* parent) : QComboBox(parent), model_(model) {
    setAccessibleName(tr("Age"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const AgeFilter filter : allAgeFilters)
        addItem(tr(std::string(label(filter)).c_str()), rawValue(filter));
    showModelValue();
    // activated fires only on a user's choice, so showModelValue setting the index never writes
    // back to the model.
    connect(this, &QComboBox::activated, this, [this](int row) {
        if (const auto filter = ageFilterFromRawValue(itemData(row).toInt())) model_.setAgeFilter(*filter);
    });
    connect(&model_, &AppModel::ageFilterChanged, this, &AgePicker::showModelValue);
}

void AgePicker::showModelValue() { setCurrentIndex(findData(rawValue(model_.ageFilter()))); }

} // namespace tidlow
