#pragma once
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "AnalysisList.h"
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
class ClutterList : public AnalysisList {
    Q_OBJECT

public:
    explicit ClutterList(AppModel& model, QWidget* parent = nullptr);

    EntryListView* list() const { return list_; }
    ClutterHeader* headers() const { return headers_; }

    /// The sections shown, in order (the row of a section is its position).
    const std::vector<ClutterSection>& sections() const;
    bool isExpanded(ClutterKind kind) const { return expanded_.count(kind) > 0; }
    /// Opens or closes the section of the kind.
    void setExpanded(ClutterKind kind, bool expanded);
    /// Whether every photo of the section at `row` is selected.
    bool isSectionSelected(int row) const;
    /// "Select All" / "Deselect" of the section at `row`.
    void toggleSectionSelection(int row);

protected:
    bool isRunning() const override;
    std::optional<size_t> resultCount() const override;
    void startAgain() override;
    void showResults() override;

private:
    EntryListView* list_;
    ClutterHeader* headers_;
    /// The model's result that the list shows, shared with the model (absent before the first).
    std::shared_ptr<const std::optional<std::vector<ClutterSection>>> shown_;
    std::set<ClutterKind> expanded_;
};

} // namespace tidlow
