#pragma once
#include <vector>

#include <QWidget>

#include "model/Entry.h"
#include "model/EntryIndex.h"

class QComboBox;
class QLabel;
class QStackedLayout;

namespace tidlow {

class AppModel;
class EntryListView;
class FirstFittingView;
class UnavailableContentView;

/// The Large & old tab: the entries at or above the chosen size that pass the age filter, largest first,
/// under a bar with the size and age pickers, the count and total of the list, "Select All" (the shown
/// entries, replacing the selection) and "Select None". Nothing left: "Nothing matches".
class LargeFilesList : public QWidget {
    Q_OBJECT

public:
    explicit LargeFilesList(AppModel& model, QWidget* parent = nullptr);

    EntryListView* list() const { return list_; }
    QComboBox* sizePicker() const { return sizePicker_; }
    /// The summary shown now ("3 files · 12 MB" or, when that does not fit, "3 files").
    QString shownSummary() const;

    /// The size picker's choices in megabytes, in order.
    static const std::vector<int64_t>& sizeChoices();

private:
    void refresh();

    AppModel& model_;
    QComboBox* sizePicker_;
    FirstFittingView* summary_;
    QLabel* longSummary_;
    QLabel* shortSummary_;
    QStackedLayout* pages_;
    EntryListView* list_;
    UnavailableContentView* empty_;
    PickedEntries shown_;  ///< the list as last drawn: what "Select All" selects
};

} // namespace tidlow
