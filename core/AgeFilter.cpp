/*
 * Maps month counts to age filters, gives each filter's picker text, and decides whether a date is
 * old enough by stepping back calendar months from now.
 */
#include "AgeFilter.h"

namespace tidlow {

std::optional<AgeFilter> ageFilterFromRawValue(int months) {
    for (AgeFilter filter : allAgeFilters)
        if (rawValue(filter) == months) return filter;
    return std::nullopt;
}

std::string_view label(AgeFilter filter) {
    switch (filter) {
    case AgeFilter::any: return "Any age";
    case AgeFilter::threeMonths: return "Older than 3 months";
    case AgeFilter::sixMonths: return "Older than 6 months";
    case AgeFilter::oneYear: return "Older than 1 year";
    case AgeFilter::twoYears: return "Older than 2 years";
    }
    return "Any age";
}

bool includes(AgeFilter filter, Date date, Date now, const Calendar& calendar) {
    if (filter == AgeFilter::any) return true;
    // For oneYear the cutoff is 12 calendar months before now, as the calendar computes it; a date
    // equal to the cutoff fails, since the test is strict.
    const std::optional<Date> cutoff = calendar.addingMonths(-rawValue(filter), now);
    if (!cutoff) return true;
    return date < *cutoff;
}

} // namespace tidlow
