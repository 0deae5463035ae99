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

std::vector<uint32_t> positionsBySize(const std::vector<Entry>& entries) {
    // Sorting the sizes beside their positions reads each entry once, instead of at every comparison.
    std::vector<std::pair<int64_t, uint32_t>> sizes;
    sizes.reserve(entries.size());
    for (size_t position = 0; position < entries.size(); ++position)
        sizes.emplace_back(entries[position].size, static_cast<uint32_t>(position));
    std::stable_sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<uint32_t> positions;
    positions.reserve(sizes.size());
    for (const auto& [size, position] : sizes) positions.push_back(position);
    return positions;
}

std::vector<const Entry*> largeEntries(const std::vector<Entry>& entries, const std::vector<uint32_t>& bySize,
                                       int64_t thresholdMB, AgeFilter ageFilter, Date now, const Calendar& calendar) {
    const LargeEntryTest isLarge(thresholdMB, ageFilter, now, calendar);
    const int64_t threshold = thresholdMB * 1'000'000;
    std::vector<const Entry*> large;
    // Room for every entry at once: only the part used is ever touched, and the list never moves as it grows.
    large.reserve(bySize.size());
    for (const uint32_t position : bySize) {
        const Entry& entry = entries[position];
        if (entry.size < threshold) break;  // every entry after it is smaller still
        if (isLarge.passes(entry)) large.push_back(&entry);
    }
    return large;
}

std::vector<FilteredChat> filteredChats(const std::vector<ChatSection>& sections, AgeFilter ageFilter, Date now,
                                        const Calendar& calendar) {
    const AgeTest age(ageFilter, now, calendar);
    std::vector<FilteredChat> kept;
    for (const ChatSection& section : sections) {
        FilteredChat filtered{&section, {}, 0};
        filtered.entries.reserve(section.entries.size());
        for (const Entry& entry : section.entries) {
            if (!age.passes(entry.modified)) continue;
            filtered.entries.push_back(&entry);
            filtered.total += entry.size;
        }
        if (!filtered.entries.empty()) kept.push_back(std::move(filtered));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const FilteredChat& a, const FilteredChat& b) { return a.total > b.total; });
    return kept;
}

std::vector<Tab> availableTabs(const std::optional<Source>& source) {
    if (source && source->kind() == Source::Kind::photos)
        return {Tab::duplicates, Tab::similar, Tab::clutter, Tab::large};
    return {allTabs.begin(), allTabs.end()};
}

} // namespace tidlow
