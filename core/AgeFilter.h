#pragma once
#include <array>
#include <optional>
#include <string_view>

#include "Calendar.h"
#include "Date.h"

namespace tidlow {

/// How old a file must be to be listed: older than a number of calendar months. Each case's value is its number
/// of months, which is also its `id`.
enum class AgeFilter : int { any = 0, threeMonths = 3, sixMonths = 6, oneYear = 12, twoYears = 24 };

/// The cases in the order the age picker lists them.
inline constexpr std::array<AgeFilter, 5> allAgeFilters{AgeFilter::any, AgeFilter::threeMonths,
                                                        AgeFilter::sixMonths, AgeFilter::oneYear,
                                                        AgeFilter::twoYears};

/// The number of months (0, 3, 6, 12 or 24).
constexpr int rawValue(AgeFilter filter) { return static_cast<int>(filter); }
/// The filter of exactly 0, 3, 6, 12 or 24 months; nothing for any other number.
std::optional<AgeFilter> ageFilterFromRawValue(int months);
/// The picker's text: "Any age", "Older than 3 months", ...
std::string_view label(AgeFilter filter);

/// Whether a file dated `date` passes the filter at `now`: `any` passes every date (future ones too); the others
/// pass a date strictly before the instant that lies the filter's number of calendar months before `now` in
/// `calendar`, and every date when the calendar cannot compute that instant.
bool includes(AgeFilter filter, Date date, Date now, const Calendar& calendar);

} // namespace tidlow
