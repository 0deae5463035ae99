#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>
#include <QObject>

#include "Date.h"
#include "SizeReminder.h"
#include "WhatsAppLocation.h"

class QTimer;

namespace tidlow {

class Notifier;

/// Measures how much space WhatsApp's media takes, at launch and every 6 hours while the program runs, and
/// posts a size reminder when the total reaches the limit the user chose (the rule of `SizeReminder`). The
/// reminder is kept in the settings under "sizeReminder" as the JSON of `SizeReminder`. Everything here
/// belongs to the main thread; measuring runs in the background.
class SizeMonitor : public QObject {
    Q_OBJECT

public:
    /// How often the running program checks again.
    static constexpr int checkIntervalSeconds = 6 * 60 * 60;
    /// Posting a reminder replaces the one posted before under this identifier.
    static constexpr const char* reminderIdentifier = "size-reminder";

    /// A monitor that measures under `home` and posts through `notifier`; the application uses the desktop's
    /// one monitor (`desktopSizeMonitor()`).
    /// Reads the stored reminder: a missing or unreadable one means reminders are off (limit 0). Writes nothing.
    SizeMonitor(std::filesystem::path home, std::unique_ptr<Notifier> notifier, QObject* parent = nullptr);
    ~SizeMonitor() override;

    /// The media bytes of each location that the last check could measure; a location whose media folder
    /// could not be listed has no entry. Tells (`sizesChanged`) only when it differs.
    const std::map<WhatsAppLocation, int64_t>& sizes() const { return sizes_; }
    /// When the last check published its sizes; nothing before the first one.
    const std::optional<Date>& lastChecked() const { return lastChecked_; }
    /// Whether the last check measured nothing although WhatsApp is installed (its data folder exists), that
    /// is, its media is private to this program.
    bool needsAccess() const { return needsAccess_; }
    /// The sum of `sizes`, 0 when it is empty; it stops at the largest value 64 bits hold rather than wrap.
    int64_t total() const;

    const SizeReminder& reminder() const { return reminder_; }
    /// Saves the reminder on every call; tells (`reminderChanged`) only when it differs.
    void setReminder(SizeReminder reminder);

    /// Checks at once and then every `checkIntervalSeconds`. Only the first call does anything.
    void start();
    /// Measures both locations in the background, publishes the results and posts a reminder when the rule
    /// asks for one. Never throws. One check runs at a time: a check asked for while one runs (Check Now, a new
    /// limit) is made once more right after it, and every caller waits for that one to end; so no two reminders
    /// are decided on the same sizes.
    QCoro::Task<> check();

signals:
    /// The checks running and asked for have all ended.
    void checksEnded();
    void sizesChanged();
    void lastCheckedChanged();
    void needsAccessChanged();
    void reminderChanged();

private:
    void setSizes(std::map<WhatsAppLocation, int64_t> sizes);
    void setLastChecked(std::optional<Date> date);
    void setNeedsAccess(bool needsAccess);
    QCoro::Task<> checkOnce();
    QCoro::Task<> notify();
    void save() const;

    std::filesystem::path home_;
    std::unique_ptr<Notifier> notifier_;
    std::map<WhatsAppLocation, int64_t> sizes_;
    std::optional<Date> lastChecked_;
    bool needsAccess_ = false;
    SizeReminder reminder_;
    QTimer* timer_ = nullptr;
    bool checking_ = false;
    bool checkAgain_ = false;
};

} // namespace tidlow
