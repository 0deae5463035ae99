#pragma once
#include <chrono>
#include <cmath>
#include <compare>
#include <cstdint>

namespace tidlow {

/// A point in time with fractional seconds, able to hold the distant past.
/// Stored as seconds since 1970-01-01 00:00:00 UTC.
class Date {
public:
    /// Seconds between 1970-01-01 and 2001-01-01 UTC, the epoch our JSON files count from.
    static constexpr double unixToReferenceOffset = 978307200.0;

    constexpr Date() = default;
    static constexpr Date fromUnix(double seconds) { return Date(seconds); }
    static constexpr Date fromReference(double secondsSince2001) { return Date(secondsSince2001 + unixToReferenceOffset); }
    static Date now() {
        using namespace std::chrono;
        return Date(duration<double>(system_clock::now().time_since_epoch()).count());
    }
    /// The earliest representable date (0001-01-01 00:00:00 UTC), used when a file system gives none.
    static constexpr Date distantPast() { return Date(-62135596800.0); }

    constexpr double unixSeconds() const { return seconds_; }
    constexpr double referenceSeconds() const { return seconds_ - unixToReferenceOffset; }
    /// Whole seconds since 1970, truncated toward zero (59.999 -> 59, -0.5 -> 0).
    int64_t wholeUnixSeconds() const { return static_cast<int64_t>(std::trunc(seconds_)); }

    constexpr Date addingSeconds(double s) const { return Date(seconds_ + s); }
    constexpr double secondsSince(Date other) const { return seconds_ - other.seconds_; }

    constexpr auto operator<=>(const Date&) const = default;

private:
    constexpr explicit Date(double seconds) : seconds_(seconds) {}
    double seconds_ = 0;
};

} // namespace tidlow
