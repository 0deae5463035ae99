#pragma once
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "AnalysisResultList.h"
#include "ClutterKind.h"
#include "model/Sections.h"

namespace tidlow {

class ClutterHeader;
class EntryListView;

/// The Clutter tab: while the clutter analysis runs its progress, then one collapsible section per clutter
/// kind, each headed by a `ClutterHeader` (chevron, "Label · N files · SIZE" over the kind's explanation, and
/// "Select All" / "Deselect"), every section closed at first, under a bar with "Select None". Nothing is
/// selected for the user. "Clutter search stopped" with "Start Again" after a Cancel; "No clutter found"
/// when nothing was found. A photo of two kinds is listed in both sections, its checkbox in both.
class ClutterList : public AnalysisResultList<ClutterSection> {
    Q_OBJECT

public:
    explicit ClutterList(AppModel& model, QWidget* parent = nullptr);

    EntryListView* list() const { return list_; }
    ClutterHeader* headers() const { return headers_; }

    bool isExpanded(ClutterKind kind) const { return expanded_.count(kind) > 0; }
    /// Opens or closes the section of the kind.
    void setExpanded(ClutterKind kind, bool expanded);
    /// Whether every photo of the section at `row` is selected.
    bool isSectionSelected(int row) const;
    /// "Select All" / "Deselect" of the section at `row`.
    void toggleSectionSelection(int row);

protected:
    void showSections(const std::vector<ClutterSection>& sections, const Result& owner) override;

private:
    EntryListView* list_;
    ClutterHeader* headers_;
    std::set<ClutterKind> expanded_;
};

} // namespace tidlow
