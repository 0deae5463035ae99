#include "ListSections.h"

namespace tidlow {

namespace {
thread_local int madeOnThisThread = 0;
} // namespace

int duplicateListSectionsMadeOnThisThread() { return madeOnThisThread; }

std::vector<EntryListSection> duplicateListSections(const std::vector<DuplicateSection>& groups) {
    ++madeOnThisThread;
    std::vector<EntryListSection> sections;
    sections.reserve(groups.size());
    for (const DuplicateSection& group : groups) {
        EntryListSection section;
        section.id = group.keeper.id;
        section.rows.reserve(group.extras.size() + 1);
        section.rows.push_back({&group.keeper, true});
        for (const Entry& extra : group.extras) section.rows.push_back({&extra, false});
        sections.push_back(std::move(section));
    }
    return sections;
}

bool pointsInto(const std::vector<EntryListSection>& sections, const std::vector<DuplicateSection>& groups) {
    if (sections.size() != groups.size()) return false;
    // Each group's entries lie in one block: a section whose first and last rows are that group's first and
    // last entries holds only pointers into it.
    for (size_t i = 0; i < groups.size(); ++i) {
        const std::vector<EntryListRow>& rows = sections[i].rows;
        const DuplicateSection& group = groups[i];
        if (rows.size() != group.extras.size() + 1 || rows.front().entry != &group.keeper) return false;
        if (!group.extras.empty() && rows.back().entry != &group.extras.back()) return false;
    }
    return true;
}

} // namespace tidlow
