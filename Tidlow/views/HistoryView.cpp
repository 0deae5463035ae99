#include "HistoryView.h"

namespace tidlow {

HistoryView::HistoryView(QWidget* parent) : QWidget(parent) { setMinimumSize(560, 380); }

} // namespace tidlow
