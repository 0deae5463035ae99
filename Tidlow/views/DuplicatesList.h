#pragma once
#include <QWidget>

class QStackedLayout;

namespace tidlow {

class AppModel;
class EntryListView;
class UnavailableContentView;

/// The Duplicates tab: one section per group of exact copies, headed "N copies · SIZE each", the kept copy
/// first with its seal, the extra copies with checkboxes, under a bar that explains the preselection and
/// offers "Select All Extra Copies" and "Select None". Without groups: "No duplicates".
class DuplicatesList : public QWidget {
    Q_OBJECT

public:
    explicit DuplicatesList(AppModel& model, QWidget* parent = nullptr);

    EntryListView* list() const { return list_; }

private:
    void refresh();

    AppModel& model_;
    QStackedLayout* pages_;
    QWidget* listPage_;
    EntryListView* list_;
    UnavailableContentView* empty_;
};

} // namespace tidlow
