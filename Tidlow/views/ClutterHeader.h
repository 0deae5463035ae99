#pragma once
#include "CollapsibleHeaderRow.h"

namespace tidlow {

class ClutterList;

/// The rows of the clutter list: entries as every list paints them, and each section's header: a chevron,
/// the title line "Label · N files · SIZE" in the headline font over the kind's explanation, and a small
/// "Select All" / "Deselect" button at the trailing edge. A click on the button selects or deselects the
/// section's photos; a click elsewhere on the header opens or closes the section.
class ClutterHeader : public CollapsibleHeaderRow {
    Q_OBJECT

public:
    ClutterHeader(ClutterList& list, EntryListModel& model, QObject* parent = nullptr);

    /// The title line of the section at `row`.
    QString titleLine(int row) const;

protected:
    int sectionCount() const override;
    bool isOpen(int row) const override;
    void setOpen(int row, bool open) override;
    bool isSelected(int row) const override;
    void toggleSelection(int row) override;
    QString headerName(int row) const override;
    void paintTitle(QPainter& painter, const QStyleOptionViewItem& option, int row, const QRect& area) const override;
    int sectionHeaderHeight(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    /// The section's label, file count and byte total filled into `pattern`: shown and read aloud alike.
    QString summary(const QString& pattern, int row) const;

    ClutterList& list_;
};

} // namespace tidlow
