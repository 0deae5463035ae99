#pragma once
#include "model/Tab.h"

class QWidget;

namespace tidlow {

class AppModel;

/// A new result list for the tab, over the model: made each time its tab is shown, so that each list
/// starts with its own view state fresh (every group closed). The one place that knows which list widget
/// belongs to which tab.
QWidget* makeResultList(Tab tab, AppModel& model, QWidget* parent);

} // namespace tidlow
