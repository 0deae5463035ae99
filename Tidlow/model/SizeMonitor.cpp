#include "model/SizeMonitor.h"

#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QTimer>
#include <QVariant>
#include <QCoro/QCoroSignal>

#include "Log.h"
#include "MediaScanner.h"
#include "model/Formatting.h"
#include "platform/ApplicationSettings.h"
#include "platform/Background.h"
#include "platform/Notifier.h"

namespace tidlow {

namespace fs = std::filesystem;

namespace {

constexpr auto settingsKey = "sizeReminder";

SizeReminder storedReminder() {
    const QVariant value = applicationSettings().value(settingsKey);
    if (value.isValid())
        if (std::optional<SizeReminder> reminder = SizeReminder::fromJSON(value.toByteArray().toStdString()))
            return *reminder;
    return SizeReminder{};
}

// WhatsApp keeps its data in its group container; the media folder lies two levels below it.
fs::path dataFolder(WhatsAppLocation location, const fs::path& home) {
    return mediaFolder(location, home).parent_path().parent_path();
}

struct Measurement {
    std::vector<std::pair<WhatsAppLocation, int64_t>> sizes;
    bool whatsAppInstalled = false;
};

// Runs in the background: every call here touches the file system.
Measurement measure(std::vector<std::pair<WhatsAppLocation, fs::path>> folders, fs::path whatsAppDataFolder) {
    Measurement measurement;
    for (const auto& [location, folder] : folders)
        if (std::optional<int64_t> bytes = MediaScanner::totalSize(folder))
            measurement.sizes.emplace_back(location, *bytes);
    // The folder counts even when it cannot be listed, and also when a folder above it keeps it from being
    // looked at at all: something private is there.
    std::error_code error;
    const fs::file_status status = fs::status(whatsAppDataFolder, error);
    measurement.whatsAppInstalled = fs::exists(status) || error == std::errc::permission_denied;
    return measurement;
}

} // namespace

SizeMonitor::SizeMonitor(fs::path home, std::unique_ptr<Notifier> notifier, QObject* parent)
    : QObject(parent), home_(std::move(home)), notifier_(std::move(notifier)), reminder_(storedReminder()) {}

SizeMonitor::~SizeMonitor() = default;

int64_t SizeMonitor::total() const {
    int64_t total = 0;
    // Huge sparse files can make the sum pass what 64 bits hold; it stops at the most, so a reminder still comes.
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    for (const auto& [location, bytes] : sizes_) total = bytes > most - total ? most : total + bytes;
    return total;
}

void SizeMonitor::setSizes(std::map<WhatsAppLocation, int64_t> sizes) {
    if (sizes == sizes_) return;
    sizes_ = std::move(sizes);
    emit sizesChanged();
}

void SizeMonitor::setLastChecked(std::optional<Date> date) {
    if (date == lastChecked_) return;
    lastChecked_ = date;
    emit lastCheckedChanged();
}

void SizeMonitor::setNeedsAccess(bool needsAccess) {
    if (needsAccess == needsAccess_) return;
    needsAccess_ = needsAccess;
    emit needsAccessChanged();
}

void SizeMonitor::setReminder(SizeReminder reminder) {
    const bool changed = reminder != reminder_;
    reminder_ = std::move(reminder);
    save();
    if (changed) emit reminderChanged();
}

void SizeMonitor::save() const {
    // A date JSON cannot hold leaves the stored value as it was.
    if (const std::optional<std::string> json = reminder_.toJSON())
        applicationSettings().setValue(settingsKey, QByteArray::fromStdString(*json));
}

void SizeMonitor::start() {
    if (timer_) return;
    // The checks run on by themselves: nothing waits for them.
    check();
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::VeryCoarseTimer);
    timer_->setInterval(checkIntervalSeconds * 1000);
    connect(timer_, &QTimer::timeout, this, [this] { check(); });
    timer_->start();
}

QCoro::Task<> SizeMonitor::check() {
    if (checking_) {
        // Sizes measured before this call may be out of date: one more check follows, and this caller waits
        // for it rather than deciding a second reminder beside the running one.
        checkAgain_ = true;
        co_await qCoro(this, &SizeMonitor::checksEnded);
        co_return;
    }
    checking_ = true;
    try {
        do {
            checkAgain_ = false;
            co_await checkOnce();
        } while (checkAgain_);
    } catch (...) {
        // Whatever went wrong, the callers waiting here are let go and later checks run again.
        checking_ = false;
        emit checksEnded();
        throw;
    }
    checking_ = false;
    emit checksEnded();
}

QCoro::Task<> SizeMonitor::checkOnce() {
    std::vector<std::pair<WhatsAppLocation, fs::path>> folders;
    for (WhatsAppLocation location : allWhatsAppLocations) folders.emplace_back(location, mediaFolder(location, home_));
    Measurement measurement = co_await runInBackground(TaskPriority::utility, &measure, std::move(folders),
                                                       dataFolder(WhatsAppLocation::whatsApp, home_));

    const bool measuredNothing = measurement.sizes.empty();
    setSizes({measurement.sizes.begin(), measurement.sizes.end()});
    setNeedsAccess(measuredNothing && measurement.whatsAppInstalled);
    setLastChecked(Date::now());

    const int64_t measured = total();
    if (!reminder_.shouldNotify(measured, Date::now())) co_return;
    co_await notify();
    // Recorded even when posting failed, so that a refused reminder waits for the rule like a shown one.
    SizeReminder sent = reminder_;
    sent.didNotify(measured, Date::now());
    setReminder(std::move(sent));
}

QCoro::Task<> SizeMonitor::notify() {
    Notification notification{
        reminderIdentifier,
        tr("WhatsApp is using %1").arg(QString::fromStdString(formatBytes(total()))).toStdString(),
        tr("That's over your %1 limit. Open Tidlow to clear duplicates, clutter and old media.")
            .arg(QString::fromStdString(formatBytes(reminder_.limitBytes)))
            .toStdString(),
    };
    if (std::optional<std::string> failure = co_await notifier_->post(std::move(notification)))
        Logger("monitor").error("notification failed: {}", *failure);
}

} // namespace tidlow
