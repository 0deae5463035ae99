/*
 * Builds the Similar tab on the shared analysis-result base, handing it the tab's four status
 * texts and the model's similar-photo query, result list, start call and change signal, then adds
 * a results page with one extra bar button. showSections turns each look-alike group into one list
 * section whose first row is the group's best entry, flagged as the keeper, followed by its other
 * entries.
 */
#include "SimilarList.h"

#include <QPushButton>

#include "EntryListModel.h"
#include "EntryListView.h"
#include "model/AppModel.h"

namespace tidlow {

SimilarList::SimilarList(AppModel& model, QWidget* parent)
    : AnalysisResultList(model,
                         {tr("Comparing photos on this computer…"), tr("Comparison stopped"), tr("No similar photos"),
                          tr("No look-alike photos beyond the exact duplicates.")},
                         {&AppModel::isFindingSimilar, &AppModel::sharedSimilarSections, &AppModel::findSimilar,
                          &AppModel::similarSectionsChanged},
                         parent) {
    // The button only forwards to the model, which decides what to select.
    auto* allButBest = new QPushButton(tr("Select All but the Best"));
    connect(allButBest, &QPushButton::clicked, this, [this] { model_.selectAllButBest(); });
    const ResultsPage results = makeResultsPage(
        tr("Look-alikes, such as a meme forwarded again at lower quality. Check before removing."), {allButBest});
    list_ = results.list;
    list_->setAccessibleName(tr("Similar"));
    setResultsPage(results.page);
}

void SimilarList::showSections(const std::vector<SimilarSection>& groups, const Result& owner) {
    std::vector<EntryListSection> sections;
    sections.reserve(groups.size());
    for (const SimilarSection& group : groups) {
        EntryListSection section;
        // The section is identified by its best entry's id.
        section.id = group.best.id;
        // The count includes the best copy: a group with three others reads "4 similar photos".
        section.header = tr("%1 similar photos").arg(group.others.size() + 1);
        section.keeperHelp = tr("Kept: the largest, sharpest copy");
        section.rows.reserve(group.others.size() + 1);
        // Rows take the addresses of the group's entries; the true flag marks the keeper row, the
        // false ones carry checkboxes.
        section.rows.push_back({&group.best, true});
        for (const Entry& other : group.others) section.rows.push_back({&other, false});
        sections.push_back(std::move(section));
    }
    // Each call replaces all sections at once and then opens them all.
    list_->listModel().setSections(std::move(sections), owner);
    list_->expandEverySection();
}

} // namespace tidlow
