#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Date.h"

namespace tidlow {

/// The size limit the user chose and the memory of the last size reminder, with the rule that says when the next
/// reminder is due: once the media reaches the limit, at most once a week, unless it has grown by another tenth
/// since the last reminder.
struct SizeReminder {
    /// The length of the quiet period after a reminder.
    static constexpr double quietDays = 7.0;
    /// The growth since the last reminder, as a fraction of the size then, that ends the quiet period early.
    static constexpr double growthToRemindAgain = 0.1;

    int64_t limitBytes = 0;  ///< 0 or less: reminders are off
    std::optional<Date> lastNotified;
    std::optional<int64_t> sizeWhenNotified;

    /// Whether to post a reminder for the measured total `size` at `now`. Changes nothing.
    bool shouldNotify(int64_t size, Date now) const;
    /// Records a reminder posted at `now` for `size`.
    void didNotify(int64_t size, Date now);

    /// The JSON object kept in the user defaults: "limitBytes" (integer), "lastNotified" (seconds since
    /// 2001-01-01 00:00:00 UTC) and "sizeWhenNotified" (integer), absent values left out, no white space.
    /// Nothing when `lastNotified` is not a finite number, which JSON cannot hold.
    std::optional<std::string> toJSON() const;
    /// Reads that object back; keys it does not know are ignored and a null reads as absent. Nothing when the text
    /// is not a JSON object, lacks "limitBytes", or holds a value of the wrong type (integers must be whole
    /// numbers within the 64-bit range).
    static std::optional<SizeReminder> fromJSON(std::string_view text);

    bool operator==(const SizeReminder&) const = default;
};

} // namespace tidlow
