#include "SizeReminder.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace tidlow {

namespace {

constexpr double secondsPerDay = 86400.0;

/// A JSON number as a 64-bit integer, also when it is written with a fraction or an exponent but is whole.
std::optional<int64_t> wholeNumber(const nlohmann::json& value) {
    // Checked before is_number_integer, which is also true of unsigned numbers (those above INT64_MAX included).
    if (value.is_number_unsigned()) {
        const uint64_t number = value.get<uint64_t>();
        if (number > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 itself is out of range; every double below it converts exactly when it is whole.
        if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0) || std::trunc(number) != number)
            return std::nullopt;
        return static_cast<int64_t>(number);
    }
    return std::nullopt;
}

} // namespace

bool SizeReminder::shouldNotify(int64_t size, Date now) const {
    if (limitBytes <= 0 || size < limitBytes) return false;
    if (!lastNotified || !sizeWhenNotified) return true;
    if (now.secondsSince(*lastNotified) >= quietDays * secondsPerDay) return true;
    const auto threshold = static_cast<int64_t>(std::llround(static_cast<double>(*sizeWhenNotified) * growthToRemindAgain));
    // In 128 bits, so that a stored size far from the measured one cannot overflow the difference.
    return static_cast<__int128>(size) - *sizeWhenNotified >= threshold;
}

void SizeReminder::didNotify(int64_t size, Date now) {
    lastNotified = now;
    sizeWhenNotified = size;
}

std::optional<std::string> SizeReminder::toJSON() const {
    nlohmann::ordered_json object;
    object["limitBytes"] = limitBytes;
    if (lastNotified) {
        const double seconds = lastNotified->referenceSeconds();
        if (!std::isfinite(seconds)) return std::nullopt;
        object["lastNotified"] = seconds;
    }
    if (sizeWhenNotified) object["sizeWhenNotified"] = *sizeWhenNotified;
    return object.dump();
}

std::optional<SizeReminder> SizeReminder::fromJSON(std::string_view text) {
    const nlohmann::json object = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!object.is_object()) return std::nullopt;  // also what a parse error gives (discarded)

    SizeReminder reminder;
    const auto limit = object.find("limitBytes");
    if (limit == object.end()) return std::nullopt;
    const std::optional<int64_t> limitBytes = wholeNumber(*limit);
    if (!limitBytes) return std::nullopt;
    reminder.limitBytes = *limitBytes;

    if (const auto last = object.find("lastNotified"); last != object.end() && !last->is_null()) {
        if (!last->is_number()) return std::nullopt;
        reminder.lastNotified = Date::fromReference(last->get<double>());
    }
    if (const auto size = object.find("sizeWhenNotified"); size != object.end() && !size->is_null()) {
        reminder.sizeWhenNotified = wholeNumber(*size);
        if (!reminder.sizeWhenNotified) return std::nullopt;
    }
    return reminder;
}

} // namespace tidlow
