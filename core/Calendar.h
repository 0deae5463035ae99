#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Date.h"

namespace tidlow {

/// A calendar system in a time zone: what calendar arithmetic ("three months ago") follows. Cheap to copy;
/// copies share one immutable ICU calendar, so a `Calendar` may be used from several threads at once.
class Calendar {
public:
    /// The user's calendar: the system's time zone as it is at this call (TZ, else /etc/localtime) and the
    /// calendar system of the default locale (LANG / LC_*; "th_TH" gives the Buddhist calendar, most the
    /// Gregorian one).
    static Calendar current();

    /// The calendar of `localeId` in the time zone `timeZoneId` (an IANA name such as "Europe/Berlin"; an unknown
    /// name gives UTC, as ICU does).
    explicit Calendar(const std::string& timeZoneId, const std::string& localeId = "en_US");

    /// The date `months` calendar months after `date` (before it when negative), at the same wall-clock time in
    /// this time zone; the year changes as needed and a day the target month lacks is moved to that month's last
    /// day. Nothing when the calendar cannot compute it.
    std::optional<Date> addingMonths(int months, Date date) const;

private:
    struct Prototype;  // the ICU calendar, kept out of this header
    explicit Calendar(std::shared_ptr<const Prototype> prototype);
    std::shared_ptr<const Prototype> prototype_;
};

} // namespace tidlow
