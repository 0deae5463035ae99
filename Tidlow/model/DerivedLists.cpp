#include "DerivedLists.h"

#include <algorithm>
#include <numeric>

namespace tidlow {

std::vector<Entry> selectedEntries(const std::vector<Entry>& entries, const std::set<std::string>& selection) {
    std::vector<Entry> selected;
    if (selection.empty()) return selected;
    for (const Entry& entry : entries)
        if (selection.count(entry.id)) selected.push_back(entry);
    return selected;
}

int64_t totalSize(const std::vector<Entry>& entries) {
    int64_t total = 0;
    for (const Entry& entry : entries) total += entry.size;
    return total;
}

int64_t reclaimableDuplicateBytes(const std::vector<DuplicateSection>& sections) {
    int64_t total = 0;
    for (const DuplicateSection& section : sections) total += totalSize(section.extras);
    return total;
}

std::vector<Entry> largeEntries(const std::vector<Entry>& entries, int64_t thresholdMB, AgeFilter ageFilter,
                                Date now, const Calendar& calendar) {
    const int64_t threshold = thresholdMB * 1'000'000;
    std::vector<Entry> large;
    for (const Entry& entry : entries)
        if (entry.size >= threshold && includes(ageFilter, entry.modified, now, calendar)) large.push_back(entry);
    std::stable_sort(large.begin(), large.end(), [](const Entry& a, const Entry& b) { return a.size > b.size; });
    return large;
}

std::vector<ChatSection> filteredChats(const std::vector<ChatSection>& sections, AgeFilter ageFilter, Date now,
                                       const Calendar& calendar) {
    std::vector<std::pair<int64_t, ChatSection>> kept;
    for (const ChatSection& section : sections) {
        ChatSection filtered{section.id, section.name, {}};
        for (const Entry& entry : section.entries)
            if (includes(ageFilter, entry.modified, now, calendar)) filtered.entries.push_back(entry);
        if (filtered.entries.empty()) continue;
        const int64_t total = totalSize(filtered.entries);
        kept.emplace_back(total, std::move(filtered));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<ChatSection> result;
    result.reserve(kept.size());
    for (auto& [total, section] : kept) result.push_back(std::move(section));
    return result;
}

std::vector<Tab> availableTabs(const std::optional<Source>& source) {
    if (source && source->kind() == Source::Kind::photos)
        return {Tab::duplicates, Tab::similar, Tab::clutter, Tab::large};
    return {allTabs.begin(), allTabs.end()};
}

} // namespace tidlow
