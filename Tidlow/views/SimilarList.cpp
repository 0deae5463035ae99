#include "SimilarList.h"

#include <QPushButton>

#include "EntryListModel.h"
#include "EntryListView.h"
#include "model/AppModel.h"

namespace tidlow {

SimilarList::SimilarList(AppModel& model, QWidget* parent)
    : AnalysisList(model,
                   {tr("Comparing photos on this computer…"), tr("Comparison stopped"), tr("No similar photos"),
                    tr("No look-alike photos beyond the exact duplicates.")},
                   &AppModel::similarSectionsChanged, parent) {
    auto* allButBest = new QPushButton(tr("Select All but the Best"));
    connect(allButBest, &QPushButton::clicked, this, [this] { model_.selectAllButBest(); });
    const ResultsPage results = makeResultsPage(
        tr("Look-alikes, such as a meme forwarded again at lower quality. Check before removing."), {allButBest});
    list_ = results.list;
    list_->setAccessibleName(tr("Similar"));
    setResultsPage(results.page);
}

bool SimilarList::isRunning() const { return model_.isFindingSimilar(); }

std::optional<size_t> SimilarList::resultCount() const {
    if (!model_.similarSections()) return std::nullopt;
    return model_.similarSections()->size();
}

void SimilarList::startAgain() {
    // The task runs on by itself; the list follows the model's flags.
    model_.findSimilar();
}

void SimilarList::showResults() {
    const auto shared = model_.sharedSimilarSections();
    std::vector<EntryListSection> sections;
    sections.reserve((*shared)->size());
    for (const SimilarSection& group : **shared) {
        EntryListSection section;
        section.id = group.best.id;
        section.header = tr("%1 similar photos").arg(group.others.size() + 1);
        section.keeperHelp = tr("Kept: the largest, sharpest copy");
        section.rows.reserve(group.others.size() + 1);
        section.rows.push_back({&group.best, true});
        for (const Entry& other : group.others) section.rows.push_back({&other, false});
        sections.push_back(std::move(section));
    }
    list_->listModel().setSections(std::move(sections), shared);
    list_->expandEverySection();
}

} // namespace tidlow
