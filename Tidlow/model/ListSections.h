#pragma once
#include <string>
#include <vector>

#include <QString>

#include "model/Entry.h"
#include "model/Sections.h"

// The rows of the sectioned result lists. They point into entries that the model shares, never copies; the
// Duplicates list's sections are made with the scan, off the main thread, so that showing them costs nothing
// per group there.

namespace tidlow {

/// One row of a result list: an entry, and whether it is the copy its group keeps (a mark, no checkbox).
/// The entry lives in the list's owner (see `EntryListModel`).
struct EntryListRow {
    const Entry* entry = nullptr;
    bool isKeeper = false;
};

/// One section of a sectioned list: a header row over its entry rows.
struct EntryListSection {
    std::string id;      ///< what the list that built it identifies the section by (a chat's id, a keeper's id)
    QString header;      ///< the header's text (unless the list makes the headers' texts, see `setHeaderText`)
    QString keeperHelp;  ///< the tooltip of the keeper mark of this section's keeper row (a default when empty)
    std::vector<EntryListRow> rows;
    QString note;        ///< when not empty, a line of text after the rows (the files a section does not list)
};

/// The Duplicates list's sections over `groups`: one per group, identified by its keeper's id, the keeper
/// first and then the extra copies. The rows point into `groups`, which must outlive them unmoved.
std::vector<EntryListSection> duplicateListSections(const std::vector<DuplicateSection>& groups);

/// How many times `duplicateListSections` has run on the calling thread: on the window's thread it never
/// should, since they come made with the scan.
int duplicateListSectionsMadeOnThisThread();

/// Whether `sections` are `duplicateListSections` of exactly these `groups` (made over them where they now
/// lie, not over a copy that has gone since).
bool pointsInto(const std::vector<EntryListSection>& sections, const std::vector<DuplicateSection>& groups);

} // namespace tidlow
