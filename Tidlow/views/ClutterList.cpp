/*
 * Builds the Clutter tab on AnalysisResultList. It passes the status texts and the AppModel
 * members that report, read, start and signal the clutter analysis. It then sets up the results
 * page with a ClutterHeader as the row delegate. showSections turns each clutter section into a
 * list section keyed by the kind's raw value and lists all of its photos. It then reapplies each
 * section's open state from expanded_, which lasts across rebuilds.
 */
#include "ClutterList.h"

#include "ClutterHeader.h"
#include "EntryListModel.h"
#include "EntryListView.h"
#include "SelectionGroups.h"
#include "ViewText.h"
#include "model/AppModel.h"

namespace tidlow {

ClutterList::ClutterList(AppModel& model, QWidget* parent)
    : AnalysisResultList(model,
                         {tr("Reading photos on this computer…"), tr("Clutter search stopped"), tr("No clutter found"),
                          tr("No greetings, forwards, screenshots, stickers, blurry or dark photos.")},
                         {&AppModel::isFindingClutter, &AppModel::sharedClutterSections, &AppModel::findClutter,
                          &AppModel::clutterSectionsChanged},
                         parent) {
    const ResultsPage results = makeResultsPage(
        tr("Found by reading each photo on this computer. Nothing is selected for you; look before removing."), {});
    list_ = results.list;
    // The header delegate refers back to this list for the sections, open state and selection, and
    // is parented to list_.
    headers_ = new ClutterHeader(*this, list_->listModel(), list_);
    list_->setRowDelegate(headers_);
    list_->setAccessibleName(tr("Clutter"));
    list_->setUniformRowHeights(false);
    setResultsPage(results.page);
}

void ClutterList::showSections(const std::vector<ClutterSection>& shown, const Result& owner) {
    std::vector<EntryListSection> rows;
    rows.reserve(shown.size());
    for (const ClutterSection& section : shown) {
        EntryListSection row;
        // The kind's raw value is the section id, which CollapsibleHeaderRow matches to find a
        // header again after a rebuild.
        row.id = std::string(rawValue(section.kind));
        row.header = qtext(std::string(label(section.kind)));
        row.rows.reserve(section.entries.size());
        // Rows point at the entries inside shown, which stays alive through owner, passed to
        // setSections. Unlike chats, clutter sections list every entry, with no cap.
        for (const Entry& entry : section.entries) row.rows.push_back({&entry, false});
        rows.push_back(std::move(row));
    }
    list_->listModel().setSections(std::move(rows), owner);
    list_->setUniformRowHeights(false);
    // The rebuilt model starts from the view's defaults, so each section's open state is set again
    // from expanded_.
    for (size_t i = 0; i < shown.size(); ++i)
        list_->setExpanded(list_->listModel().sectionIndex(static_cast<int>(i)), isExpanded(shown[i].kind));
}

void ClutterList::setExpanded(ClutterKind kind, bool expanded) {
    // No rebuild is needed here, since every section already has its rows. Only the view's
    // expansion changes for each section of this kind.
    if (expanded) expanded_.insert(kind);
    else expanded_.erase(kind);
    for (size_t i = 0; i < sections().size(); ++i)
        if (sections()[i].kind == kind)
            list_->setExpanded(list_->listModel().sectionIndex(static_cast<int>(i)), expanded);
}

bool ClutterList::isSectionSelected(int row) const {
    if (row < 0 || row >= static_cast<int>(sections().size())) return false;
    // The check covers every photo of the section. Out-of-range rows count as not selected.
    return containsAll(model_.selection(), sections()[static_cast<size_t>(row)].entries);
}

void ClutterList::toggleSectionSelection(int row) {
    if (row < 0 || row >= static_cast<int>(sections().size())) return;
    // The selection lives in the model, so toggling a photo here also changes its checkbox in any
    // other section that lists it.
    model_.setSelection(toggledGroup(model_.selection(), sections()[static_cast<size_t>(row)].entries));
}

} // namespace tidlow
