#pragma once
#include "AnalysisResultList.h"

namespace tidlow {

class EntryListView;

/// The Similar tab: while the look-alike analysis runs its progress, then one section per group of
/// look-alike photos headed "N similar photos", the best copy first with its seal and the others with
/// checkboxes, under a bar with "Select All but the Best" and "Select None". "Comparison stopped" with "Start
/// Again" after a Cancel; "No similar photos" when nothing was found.
class SimilarList : public AnalysisResultList<SimilarSection> {
    Q_OBJECT

public:
    explicit SimilarList(AppModel& model, QWidget* parent = nullptr);

    EntryListView* list() const { return list_; }

protected:
    void showSections(const std::vector<SimilarSection>& groups, const Result& owner) override;

private:
    EntryListView* list_;
};

} // namespace tidlow
