#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AgeFilter.h"
#include "Calendar.h"
#include "Date.h"
#include "model/Entry.h"
#include "model/Sections.h"
#include "model/Source.h"
#include "model/Tab.h"

// The lists that the model derives from its stored fields on every read, as plain functions of those fields.

namespace tidlow {

/// The sum of the entries' sizes.
int64_t totalSize(const std::vector<Entry>& entries);

/// The sum of the sizes of the extras of every section; keepers are not counted.
int64_t reclaimableDuplicateBytes(const std::vector<DuplicateSection>& sections);

/// Whether an entry belongs in the large-files list: at least `thresholdMB` × 1,000,000 bytes and passing
/// `ageFilter` at `now` (the cutoff date is computed once, for many entries).
class LargeEntryTest {
public:
    LargeEntryTest(int64_t thresholdMB, AgeFilter ageFilter, Date now, const Calendar& calendar);
    bool passes(const Entry& entry) const {
        return entry.size >= threshold_ && (!cutoff_ || entry.modified < *cutoff_);
    }

private:
    int64_t threshold_;
    std::optional<Date> cutoff_;  ///< nothing: every date passes (any age, or no cutoff could be computed)
};

/// The entries of at least `thresholdMB` × 1,000,000 bytes that pass `ageFilter` at `now`, largest first;
/// entries of equal size keep their order.
std::vector<Entry> largeEntries(const std::vector<Entry>& entries, int64_t thresholdMB, AgeFilter ageFilter,
                                Date now, const Calendar& calendar);

/// Each chat with only its entries that pass `ageFilter` at `now`; chats left empty are dropped, the rest
/// sorted by the size of their kept entries, largest first, equal totals in their order.
std::vector<ChatSection> filteredChats(const std::vector<ChatSection>& sections, AgeFilter ageFilter, Date now,
                                       const Calendar& calendar);

/// duplicates, similar, clutter, large for the Photos library; all five tabs for any other source or none.
std::vector<Tab> availableTabs(const std::optional<Source>& source);

} // namespace tidlow
