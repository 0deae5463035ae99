#include "Calendar.h"

#include <cmath>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace tidlow {

struct Calendar::Prototype {
    /// Null when ICU could not make the calendar.
    std::unique_ptr<icu::Calendar> calendar;

    static std::shared_ptr<const Prototype> make(icu::TimeZone* zone, const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        // createInstance adopts the zone, also when it fails.
        std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone, locale, status));
        if (U_FAILURE(status)) calendar.reset();
        return std::make_shared<const Prototype>(Prototype{std::move(calendar)});
    }
};

Calendar::Calendar(std::shared_ptr<const Prototype> prototype) : prototype_(std::move(prototype)) {}

Calendar::Calendar(const std::string& timeZoneId, const std::string& localeId)
    : prototype_(Prototype::make(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneId)),
                               icu::Locale(localeId.c_str()))) {}

Calendar Calendar::current() {
    // Asked of the system on each call (not ICU's default, fixed at first use), so a changed zone is followed.
    return Calendar(Prototype::make(icu::TimeZone::detectHostTimeZone(), icu::Locale::getDefault()));
}

std::optional<Date> Calendar::addingMonths(int months, Date date) const {
    if (!prototype_->calendar) return std::nullopt;
    const double milliseconds = date.unixSeconds() * 1000.0;
    if (!std::isfinite(milliseconds)) return std::nullopt;
    // ICU's calendars are not safe to change from several threads; each computation changes its own copy.
    std::unique_ptr<icu::Calendar> calendar(prototype_->calendar->clone());
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // ICU counts whole milliseconds; the fraction below is put back so that only the calendar fields move.
    const double wholeMilliseconds = std::floor(milliseconds);
    calendar->setTime(wholeMilliseconds, status);
    calendar->add(UCAL_MONTH, months, status);
    const UDate result = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date::fromUnix((result + (milliseconds - wholeMilliseconds)) / 1000.0);
}

} // namespace tidlow
