#include "DerivedLists.h"

#include <algorithm>
#include <numeric>

namespace tidlow {

namespace {

// `includes(filter, date, now, calendar)` for many dates at one `now`: the cutoff is the same for all of them,
// so it is computed once rather than once per entry.
class AgeTest {
public:
    AgeTest(AgeFilter filter, Date now, const Calendar& calendar) {
        if (filter != AgeFilter::any) cutoff_ = calendar.addingMonths(-rawValue(filter), now);
    }
    bool passes(Date date) const { return !cutoff_ || date < *cutoff_; }

private:
    std::optional<Date> cutoff_;  ///< nothing: every date passes (any age, or no cutoff could be computed)
};

} // namespace

LargeEntryTest::LargeEntryTest(int64_t thresholdMB, AgeFilter ageFilter, Date now, const Calendar& calendar)
    : threshold_(thresholdMB * 1'000'000) {
    if (ageFilter != AgeFilter::any) cutoff_ = calendar.addingMonths(-rawValue(ageFilter), now);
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
    const LargeEntryTest isLarge(thresholdMB, ageFilter, now, calendar);
    // Sorting pointers and copying each kept entry once is several times faster than sorting the entries.
    std::vector<const Entry*> kept;
    for (const Entry& entry : entries)
        if (isLarge.passes(entry)) kept.push_back(&entry);
    std::stable_sort(kept.begin(), kept.end(), [](const Entry* a, const Entry* b) { return a->size > b->size; });
    std::vector<Entry> large;
    large.reserve(kept.size());
    for (const Entry* entry : kept) large.push_back(*entry);
    return large;
}

std::vector<ChatSection> filteredChats(const std::vector<ChatSection>& sections, AgeFilter ageFilter, Date now,
                                       const Calendar& calendar) {
    const AgeTest age(ageFilter, now, calendar);
    std::vector<std::pair<int64_t, ChatSection>> kept;
    for (const ChatSection& section : sections) {
        ChatSection filtered{section.id, section.name, {}};
        filtered.entries.reserve(section.entries.size());
        for (const Entry& entry : section.entries)
            if (age.passes(entry.modified)) filtered.entries.push_back(entry);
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
