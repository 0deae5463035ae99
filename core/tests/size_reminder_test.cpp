// The size reminder: when a reminder is due, and the JSON form kept in the user defaults.
#include <gtest/gtest.h>

#include "SizeReminder.h"

using namespace tidlow;

namespace {
// A fixed instant, so that every case measures its intervals from the same point and each run
// gives the same answers.
const Date now = Date::fromReference(760000000.0);
constexpr double hour = 3600.0;
// A day is 86,400 seconds, so a week is 604,800 seconds, the figure used for the week boundary
// below.
constexpr double day = 24 * hour;
} // namespace

TEST(SizeReminderTest, ShouldNotify) {
    // The reminder is built from its limit, the date of the last reminder and the size at that
    // reminder, the same three fields the JSON form names.
    struct Case {
        const char* name;
        SizeReminder reminder;
        int64_t size;
        bool expected;
    };
    // One hour inside the quiet week.
    const Date sixDays23Hours = now.addingSeconds(-(6 * day + 23 * hour));
    // Exactly seven days of 86,400 seconds: the cases expect this to remind, so reaching the week
    // is enough.
    const Date aWeek = now.addingSeconds(-604800.0);
    // Half a second short of the week is still quiet, so the interval is compared in fractional
    // seconds, not whole ones.
    const Date justUnderAWeek = now.addingSeconds(-604799.5);
    // Within the week the growth needed is a tenth of the stored size. For example, 6,000,000,000
    // gives 600,000,000: 6.5 GB has grown 500,000,000 and stays quiet, while 6.6 GB reaches the
    // threshold and reminds. A missing date or size counts as never reminded. A limit of zero or
    // below turns the reminder off whatever the size. At INT64_MIN the difference INT64_MAX minus
    // the stored size would not fit in 64 bits, yet the case still reminds.
    const Case cases[] = {
        {"limit 0 is off", {0, std::nullopt, std::nullopt}, 1'000'000'000, false},
        {"negative limit is off", {-5, std::nullopt, std::nullopt}, 1'000'000'000, false},
        {"below the limit", {1000, std::nullopt, std::nullopt}, 999, false},
        {"exactly the limit, never reminded", {1000, std::nullopt, std::nullopt}, 1000, true},
        {"reminded, size forgotten", {1000, now, std::nullopt}, 1000, true},
        {"size known, date forgotten", {1000, std::nullopt, 5000}, 1000, true},
        // Within the quiet week, 1,000 bytes at the last reminder need 100 more.
        {"grown 99 within the week", {500, sixDays23Hours, 1000}, 1099, false},
        {"grown 100 within the week", {500, sixDays23Hours, 1000}, 1100, true},
        {"exactly a week later", {500, aWeek, 1000}, 1000, true},
        {"half a second short of a week", {500, justUnderAWeek, 1000}, 1000, false},
        // The threshold is rounded half away from zero: 5 -> 0.5 -> 1, 4 -> 0.4 -> 0, 15 -> 1.5 -> 2.
        {"threshold of 5 is 1: same size", {1, sixDays23Hours, 5}, 5, false},
        {"threshold of 5 is 1: grown 1", {1, sixDays23Hours, 5}, 6, true},
        {"threshold of 4 is 0", {1, sixDays23Hours, 4}, 4, true},
        {"threshold of 4 is 0, but below the limit", {5, sixDays23Hours, 4}, 4, false},
        {"threshold of 15 is 2: grown 1", {1, sixDays23Hours, 15}, 16, false},
        {"threshold of 15 is 2: grown 2", {1, sixDays23Hours, 15}, 17, true},
        {"shrunk since, within the week", {500, sixDays23Hours, 1000}, 900, false},
        {"shrunk since, a week later", {500, aWeek, 1000}, 900, true},
        // A clock set back gives a negative interval: only growth can remind.
        {"clock set back, no growth", {500, now.addingSeconds(30 * day), 1000}, 1050, false},
        {"clock set back, grown a tenth", {500, now.addingSeconds(30 * day), 1000}, 1100, true},
        {"5 GB limit, 6 GB reminder, at 6.5 GB", {5'000'000'000, sixDays23Hours, 6'000'000'000}, 6'500'000'000, false},
        {"5 GB limit, 6 GB reminder, at 6.6 GB", {5'000'000'000, sixDays23Hours, 6'000'000'000}, 6'600'000'000, true},
        // A corrupt stored size must not overflow the difference.
        {"stored size at the 64-bit minimum", {1, sixDays23Hours, INT64_MIN}, INT64_MAX, true},
    };
    // The case's name labels any failure, so one loop covers every case.
    for (const Case& c : cases) EXPECT_EQ(c.reminder.shouldNotify(c.size, now), c.expected) << c.name;
}

TEST(SizeReminderTest, DidNotifyStartsTheQuietWeek) {
    SizeReminder reminder{1000, std::nullopt, std::nullopt};
    // With nothing recorded, a size over the limit reminds, which is the precondition for the
    // rest.
    ASSERT_TRUE(reminder.shouldNotify(2000, now));
    reminder.didNotify(2000, now);
    // didNotify records the date and size and leaves the limit as it was.
    EXPECT_EQ(reminder, (SizeReminder{1000, now, 2000}));
    // A day later at the same size the quiet week holds.
    EXPECT_FALSE(reminder.shouldNotify(2000, now.addingSeconds(day)));
    // 2,200 is 2,000 plus a tenth of 2,000, so it reminds inside the week.
    EXPECT_TRUE(reminder.shouldNotify(2200, now.addingSeconds(day)));
    // Seven days later the week is over and the same size reminds again.
    EXPECT_TRUE(reminder.shouldNotify(2000, now.addingSeconds(7 * day)));
}

TEST(SizeReminderTest, JSONForm) {
    // The default has limit 0, and absent optional fields are left out rather than written as
    // null.
    EXPECT_EQ(SizeReminder{}.toJSON(), R"({"limitBytes":0})");
    const SizeReminder full{5'000'000'000, Date::fromReference(760000000.25), 6'000'000'000};
    // The date is written as seconds from the reference date with its fraction kept, and the keys
    // follow this order.
    EXPECT_EQ(full.toJSON(), R"({"limitBytes":5000000000,"lastNotified":760000000.25,"sizeWhenNotified":6000000000})");
    // toJSON gives an optional, so it is dereferenced before being read back.
    EXPECT_EQ(SizeReminder::fromJSON(*full.toJSON()), full);
    // Dates before 2001 are negative numbers.
    const SizeReminder early{1, Date::fromUnix(0), 1};
    EXPECT_EQ(SizeReminder::fromJSON(*early.toJSON()), early);
    // A date of NaN has no JSON number form, so toJSON gives nullopt.
    EXPECT_EQ(SizeReminder({1, Date::fromUnix(NAN), 1}).toJSON(), std::nullopt);
}

TEST(SizeReminderTest, ReadingJSON) {
    struct Case {
        const char* json;
        std::optional<SizeReminder> expected;
    };
    // Keys may come in any order. A null optional field reads as absent, and unknown keys are
    // ignored even when nested. 5.0E3 is accepted as the whole number 5000. A negative limit is
    // kept as written. INT64_MAX is accepted and one more is refused, as are fractions, 1e300,
    // text, Booleans, a root that is not an object, and truncated or empty input.
    const Case cases[] = {
        {R"({"limitBytes":500})", SizeReminder{500, std::nullopt, std::nullopt}},
        {R"({"sizeWhenNotified":7,"limitBytes":500,"lastNotified":12})", SizeReminder{500, Date::fromReference(12), 7}},
        {R"({"limitBytes":500,"lastNotified":null,"sizeWhenNotified":null})", SizeReminder{500, std::nullopt, std::nullopt}},
        {R"({"limitBytes":500,"colour":"blue","nested":{"a":[1,2]}})", SizeReminder{500, std::nullopt, std::nullopt}},
        {R"({"limitBytes":5.0E3})", SizeReminder{5000, std::nullopt, std::nullopt}},
        {R"({"limitBytes":-1})", SizeReminder{-1, std::nullopt, std::nullopt}},
        {R"({"limitBytes":9223372036854775807})", SizeReminder{INT64_MAX, std::nullopt, std::nullopt}},
        {R"({})", std::nullopt},                                    // the limit is required
        {R"({"limitBytes":null})", std::nullopt},                   // ... and may not be null
        {R"({"limitBytes":"500"})", std::nullopt},                  // numbers only
        {R"({"limitBytes":true})", std::nullopt},
        {R"({"limitBytes":500.5})", std::nullopt},                  // whole numbers only
        {R"({"limitBytes":9223372036854775808})", std::nullopt},    // beyond 64 bits
        {R"({"limitBytes":1e300})", std::nullopt},
        {R"({"limitBytes":500,"lastNotified":"yesterday"})", std::nullopt},
        {R"({"limitBytes":500,"sizeWhenNotified":1.5})", std::nullopt},
        {R"([{"limitBytes":500}])", std::nullopt},
        {R"({"limitBytes":500)", std::nullopt},
        {"", std::nullopt},
    };
    // The JSON itself labels a failing case.
    for (const Case& c : cases) EXPECT_EQ(SizeReminder::fromJSON(c.json), c.expected) << c.json;
}
