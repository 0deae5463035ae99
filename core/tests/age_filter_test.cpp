// The age filter: "older than n months" by calendar months in the user's time zone.
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "AgeFilter.h"

using namespace tidlow;

namespace {

/// The instant of a UTC calendar time.
Date utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return Date::fromUnix(static_cast<double>(timegm(&fields)));
}

} // namespace

TEST(AgeFilterTest, CasesValuesAndLabels) {
    struct Case {
        AgeFilter filter;
        int months;
        const char* label;
    };
    const Case cases[] = {
        {AgeFilter::any, 0, "Any age"},
        {AgeFilter::threeMonths, 3, "Older than 3 months"},
        {AgeFilter::sixMonths, 6, "Older than 6 months"},
        {AgeFilter::oneYear, 12, "Older than 1 year"},
        {AgeFilter::twoYears, 24, "Older than 2 years"},
    };
    ASSERT_EQ(std::size(cases), allAgeFilters.size());
    for (size_t i = 0; i < allAgeFilters.size(); ++i) {
        EXPECT_EQ(allAgeFilters[i], cases[i].filter);
        EXPECT_EQ(rawValue(cases[i].filter), cases[i].months);
        EXPECT_EQ(label(cases[i].filter), cases[i].label);
        EXPECT_EQ(ageFilterFromRawValue(cases[i].months), cases[i].filter);
    }
    for (int months : {1, 2, -3, 36, 120}) EXPECT_EQ(ageFilterFromRawValue(months), std::nullopt) << months;
}

TEST(AgeFilterTest, AnyPassesEveryDate) {
    const Calendar calendar("UTC");
    const Date now = utc(2024, 5, 31, 12);
    for (Date date : {Date::distantPast(), now, now.addingSeconds(86400 * 365)})
        EXPECT_TRUE(includes(AgeFilter::any, date, now, calendar));
}

// Each row: the cutoff that `filter` computes at `now` in `zone`. A date passes exactly when it lies strictly before
// the cutoff, so each row checks the cutoff itself and an instant a millisecond earlier.
TEST(AgeFilterTest, CutoffIsCalendarMonthsBack) {
    struct Case {
        const char* name;
        const char* zone;
        AgeFilter filter;
        Date now;
        Date cutoff;
    };
    const Case cases[] = {
        {"same day three months back", "UTC", AgeFilter::threeMonths, utc(2024, 5, 15, 9, 30), utc(2024, 2, 15, 9, 30)},
        {"the year changes", "UTC", AgeFilter::threeMonths, utc(2024, 1, 15), utc(2023, 10, 15)},
        {"May 31 to the leap day", "UTC", AgeFilter::threeMonths, utc(2024, 5, 31, 12), utc(2024, 2, 29, 12)},
        {"August 31 to February 28", "UTC", AgeFilter::sixMonths, utc(2023, 8, 31, 23, 59, 59), utc(2023, 2, 28, 23, 59, 59)},
        {"leap day to February 28", "UTC", AgeFilter::oneYear, utc(2024, 2, 29), utc(2023, 2, 28)},
        {"two years from a leap day", "UTC", AgeFilter::twoYears, utc(2024, 2, 29, 6), utc(2022, 2, 28, 6)},
        {"December 31 to September 30", "UTC", AgeFilter::threeMonths, utc(2023, 12, 31), utc(2023, 9, 30)},
        // Berlin: 12:00 summer time (10:00 UTC) is 12:00 winter time three months earlier (11:00 UTC).
        {"across a change to summer time", "Europe/Berlin", AgeFilter::threeMonths, utc(2024, 4, 15, 10),
         utc(2024, 1, 15, 11)},
        {"across a change to winter time", "Europe/Berlin", AgeFilter::threeMonths, utc(2024, 12, 15, 11),
         utc(2024, 9, 15, 10)},
        // Month ends are local days: 00:30 on June 1 in Berlin is still May 31 in UTC.
        {"a local month end", "Europe/Berlin", AgeFilter::threeMonths, utc(2024, 5, 31, 22, 30),
         utc(2024, 2, 29, 23, 30)},
        // 02:30 on 2024-03-31 does not exist in Berlin (clocks jump from 02:00 to 03:00); it is read with the
        // offset before the jump, which is 03:30 summer time.
        {"a wall time that summer time skips", "Europe/Berlin", AgeFilter::oneYear, utc(2025, 3, 31, 0, 30),
         utc(2024, 3, 31, 1, 30)},
    };
    for (const Case& c : cases) {
        const Calendar calendar(c.zone);
        EXPECT_FALSE(includes(c.filter, c.cutoff, c.now, calendar)) << c.name << ": the cutoff itself";
        EXPECT_TRUE(includes(c.filter, c.cutoff.addingSeconds(-0.001), c.now, calendar)) << c.name;
        EXPECT_FALSE(includes(c.filter, c.cutoff.addingSeconds(0.001), c.now, calendar)) << c.name;
    }
}

TEST(AgeFilterTest, FractionsOfASecondAreKept) {
    const Calendar calendar("UTC");
    const Date now = utc(2024, 5, 15, 9, 30).addingSeconds(0.2504);
    const Date cutoff = utc(2024, 2, 15, 9, 30).addingSeconds(0.2504);
    EXPECT_FALSE(includes(AgeFilter::threeMonths, cutoff, now, calendar));
    EXPECT_TRUE(includes(AgeFilter::threeMonths, cutoff.addingSeconds(-0.0001), now, calendar));
}

TEST(AgeFilterTest, WithoutACutoffEveryDatePasses) {
    const Date now = Date::fromUnix(NAN);
    EXPECT_TRUE(includes(AgeFilter::oneYear, utc(2024, 1, 1), now, Calendar("UTC")));
}

// The user's zone is read from the system each time, so setting TZ here is enough.
TEST(AgeFilterTest, CurrentCalendarFollowsTheProcessTimeZone) {
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    ::setenv("TZ", "America/New_York", 1);
    const Date now = utc(2024, 7, 15, 12);  // 08:00 summer time
    // Six months earlier at 08:00 winter time is 13:00 UTC.
    const Date cutoff = utc(2024, 1, 15, 13);
    EXPECT_EQ(Calendar::current().addingMonths(-6, now), cutoff);
    EXPECT_TRUE(includes(AgeFilter::sixMonths, utc(2024, 1, 15, 12, 30), now, Calendar::current()));
    if (previous)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
}
