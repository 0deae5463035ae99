// The size monitor over real folders in a throwaway home, posting to a notification service on the test
// program's own session bus.
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

#include "Log.h"
#include "model/Formatting.h"
#include "model/SizeMonitor.h"
#include "support/LogCapture.h"
#include "support/MonitorHome.h"
#include "support/ModelTestSupport.h"
#include "support/NotificationServer.h"
#include "support/PoolFilePermissions.h"
#include "platform/BackgroundPool.h"
#include "support/PoolTmpfsMount.h"

namespace tidlow {
namespace {

using test::await;
namespace fs = std::filesystem;

constexpr auto reminderBody = " limit. Open Tidlow to clear duplicates, clutter and old media.";

QVariant storedReminder() { return QSettings("Tidlow", "Tidlow").value("sizeReminder"); }
void storeReminder(const QVariant& value) { QSettings("Tidlow", "Tidlow").setValue("sizeReminder", value); }

class SizeMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings("Tidlow", "Tidlow").remove("sizeReminder");
        server.emplace();
        ASSERT_TRUE(server->registered());
    }

    void addMedia(WhatsAppLocation location, const std::string& name, size_t bytes) {
        home.addMedia(location, name, bytes);
    }
    std::unique_ptr<SizeMonitor> makeMonitor() { return home.makeMonitor(); }

    /// A monitor whose limit is `limit`, as the settings set it.
    std::unique_ptr<SizeMonitor> monitorWithLimit(int64_t limit) {
        auto monitor = makeMonitor();
        monitor->setReminder(SizeReminder{limit, std::nullopt, std::nullopt});
        return monitor;
    }

    test::MonitorHome home;
    std::optional<test::NotificationServer> server;
};

TEST_F(SizeMonitorTest, MeasuresBothLocationsInOrderAndSumsThem) {
    addMedia(WhatsAppLocation::whatsApp, "a.jpg", 1200);
    addMedia(WhatsAppLocation::whatsApp, ".hidden", 34);  // every byte counts, hidden files too
    addMedia(WhatsAppLocation::business, "b.mp4", 500);
    auto monitor = makeMonitor();
    EXPECT_FALSE(monitor->lastChecked());
    EXPECT_EQ(monitor->total(), 0);

    QSignalSpy sizes(monitor.get(), &SizeMonitor::sizesChanged);
    const Date before = Date::now();
    await(monitor->check());

    const std::map<WhatsAppLocation, int64_t> expected{{WhatsAppLocation::whatsApp, 1234},
                                                       {WhatsAppLocation::business, 500}};
    EXPECT_EQ(monitor->sizes(), expected);
    EXPECT_EQ(monitor->total(), 1734);
    EXPECT_FALSE(monitor->needsAccess());
    ASSERT_TRUE(monitor->lastChecked());
    EXPECT_GE(*monitor->lastChecked(), before);
    EXPECT_EQ(sizes.count(), 1);

    // The same sizes again tell nothing; the time of the check is new.
    QSignalSpy checked(monitor.get(), &SizeMonitor::lastCheckedChanged);
    await(monitor->check());
    EXPECT_EQ(sizes.count(), 1);
    EXPECT_EQ(checked.count(), 1);
    EXPECT_TRUE(server->received().empty());  // no limit: no reminder
}

TEST_F(SizeMonitorTest, OnlyBusiness) {
    addMedia(WhatsAppLocation::business, "b.jpg", 700);
    auto monitor = makeMonitor();
    await(monitor->check());
    const std::map<WhatsAppLocation, int64_t> expected{{WhatsAppLocation::business, 700}};
    EXPECT_EQ(monitor->sizes(), expected);
    EXPECT_EQ(monitor->total(), 700);
    EXPECT_FALSE(monitor->needsAccess());
}

TEST_F(SizeMonitorTest, NeitherFolderAndNoWhatsApp) {
    auto monitor = makeMonitor();
    await(monitor->check());
    EXPECT_TRUE(monitor->sizes().empty());
    EXPECT_FALSE(monitor->needsAccess());
    EXPECT_EQ(monitor->total(), 0);
    EXPECT_TRUE(monitor->lastChecked());
}

// WhatsApp's data folder exists but neither media folder can be listed: access is missing, not WhatsApp.
TEST_F(SizeMonitorTest, BothFoldersPrivateWithWhatsAppInstalled) {
    addMedia(WhatsAppLocation::whatsApp, "a.jpg", 10);
    addMedia(WhatsAppLocation::business, "b.jpg", 10);
    home.makePrivate(WhatsAppLocation::whatsApp);
    home.makePrivate(WhatsAppLocation::business);
    test::PoolFilePermissions obeyPermissions;
    auto monitor = makeMonitor();
    QSignalSpy access(monitor.get(), &SizeMonitor::needsAccessChanged);
    await(monitor->check());
    EXPECT_TRUE(monitor->sizes().empty());
    EXPECT_TRUE(monitor->needsAccess());
    EXPECT_EQ(access.count(), 1);
    EXPECT_EQ(monitor->total(), 0);
}

// Only WhatsApp's own data folder tells that WhatsApp is installed; Business's alone does not.
TEST_F(SizeMonitorTest, OnlyBusinessPrivateIsNotInstalledWhatsApp) {
    addMedia(WhatsAppLocation::business, "b.jpg", 10);
    home.makePrivate(WhatsAppLocation::business);
    test::PoolFilePermissions obeyPermissions;
    auto monitor = makeMonitor();
    await(monitor->check());
    EXPECT_TRUE(monitor->sizes().empty());
    EXPECT_FALSE(monitor->needsAccess());
}

TEST_F(SizeMonitorTest, LimitZeroNeverReminds) {
    addMedia(WhatsAppLocation::whatsApp, "a.jpg", 5000);
    auto monitor = monitorWithLimit(0);
    await(monitor->check());
    EXPECT_EQ(monitor->total(), 5000);
    EXPECT_TRUE(server->received().empty());
    EXPECT_FALSE(monitor->reminder().lastNotified);
}

TEST_F(SizeMonitorTest, FirstCheckAfterALimitRemindsAtOnceThenWaits) {
    addMedia(WhatsAppLocation::whatsApp, "a.jpg", 1500);
    auto monitor = monitorWithLimit(1500);  // exactly at the limit
    QSignalSpy reminder(monitor.get(), &SizeMonitor::reminderChanged);
    const Date before = Date::now();
    await(monitor->check());

    ASSERT_EQ(server->received().size(), 1u);
    const auto& posted = server->received().front();
    EXPECT_EQ(posted.application, "Tidlow");
    EXPECT_EQ(posted.icon, "app.tidlow.Tidlow");
    EXPECT_EQ(posted.hints.value("desktop-entry"), "app.tidlow.Tidlow");
    EXPECT_EQ(posted.replacesId, 0u);
    EXPECT_EQ(posted.summary.toStdString(), "WhatsApp is using " + formatBytes(1500));
    EXPECT_EQ(posted.body.toStdString(), "That's over your " + formatBytes(1500) + reminderBody);
    EXPECT_TRUE(posted.actions.isEmpty());
    EXPECT_EQ(posted.timeout, -1);

    ASSERT_TRUE(monitor->reminder().lastNotified);
    EXPECT_GE(*monitor->reminder().lastNotified, before);
    EXPECT_EQ(monitor->reminder().sizeWhenNotified, 1500);
    EXPECT_EQ(reminder.count(), 1);
    // Saved as the JSON of the reminder.
    EXPECT_EQ(SizeReminder::fromJSON(storedReminder().toByteArray().toStdString()), monitor->reminder());

    // Within the quiet week and without another tenth of growth: nothing more.
    addMedia(WhatsAppLocation::whatsApp, "b.jpg", 149);
    await(monitor->check());
    EXPECT_EQ(server->received().size(), 1u);

    // Another tenth: a new reminder replaces the shown one.
    addMedia(WhatsAppLocation::whatsApp, "c.jpg", 1);
    await(monitor->check());
    ASSERT_EQ(server->received().size(), 2u);
    EXPECT_EQ(server->received()[1].replacesId, server->received()[0].id);
    EXPECT_EQ(server->received()[1].summary.toStdString(), "WhatsApp is using " + formatBytes(1650));
    EXPECT_EQ(monitor->reminder().sizeWhenNotified, 1650);
}

TEST_F(SizeMonitorTest, BelowTheLimitNoReminder) {
    addMedia(WhatsAppLocation::whatsApp, "a.jpg", 1499);
    auto monitor = monitorWithLimit(1500);
    await(monitor->check());
    EXPECT_TRUE(server->received().empty());
    EXPECT_FALSE(monitor->reminder().lastNotified);
}

TEST_F(SizeMonitorTest, RefusedPostIsLoggedAndStillRecorded) {
    addMedia(WhatsAppLocation::whatsApp, "a.jpg", 2000);
    server->refusal = QStringLiteral("Notifications are switched off");
    auto monitor = monitorWithLimit(1000);
    test::LogCapture log;
    await(monitor->check());

    std::vector<LogLine> errors;
    for (const LogLine& line : log.lines())
        if (line.category == "monitor") errors.push_back(line);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].level, LogLevel::error);
    EXPECT_EQ(errors[0].message, "notification failed: Notifications are switched off");
    EXPECT_TRUE(monitor->reminder().lastNotified);
    EXPECT_EQ(monitor->reminder().sizeWhenNotified, 2000);
}

TEST_F(SizeMonitorTest, NoNotificationServiceIsLoggedAndStillRecorded) {
    addMedia(WhatsAppLocation::whatsApp, "a.jpg", 2000);
    server.reset();  // the bus has no notification service
    auto monitor = monitorWithLimit(1000);
    test::LogCapture log;
    await(monitor->check());
    bool logged = false;
    for (const LogLine& line : log.lines())
        logged |= line.category == "monitor" && line.message.rfind("notification failed: ", 0) == 0 &&
                  line.message.size() > std::string("notification failed: ").size();
    EXPECT_TRUE(logged);
    EXPECT_TRUE(monitor->reminder().lastNotified);
}

// Check Now while a check runs, with a notification service slow to answer: one check at a time, so one
// reminder is posted and no second notification stands beside it.
TEST_F(SizeMonitorTest, OverlappingChecksPostOneReminder) {
    addMedia(WhatsAppLocation::whatsApp, "a.jpg", 2000);
    server->replyDelayMs = 300;
    auto monitor = monitorWithLimit(1000);
    const auto threeAtOnce = [](SizeMonitor& monitor) -> QCoro::Task<> {
        QCoro::Task<> first = monitor.check();
        QCoro::Task<> second = monitor.check();
        QCoro::Task<> third = monitor.check();
        co_await std::move(first);
        co_await std::move(second);
        co_await std::move(third);
    };
    await(threeAtOnce(*monitor));
    ASSERT_EQ(server->received().size(), 1u);
    EXPECT_EQ(monitor->reminder().sizeWhenNotified, 2000);

    // A later reminder replaces the shown one.
    addMedia(WhatsAppLocation::whatsApp, "b.jpg", 1000);
    await(threeAtOnce(*monitor));
    ASSERT_EQ(server->received().size(), 2u);
    EXPECT_EQ(server->received()[1].replacesId, server->received()[0].id);
}

// Sparse files can claim sizes whose sum passes what 64 bits hold (a tmpfs takes files up to 2^63 - 1 bytes):
// the total stops at the most instead of turning negative, and the reminder comes.
TEST_F(SizeMonitorTest, TotalPastWhat64BitsHoldStillReminds) {
    constexpr int64_t huge = (int64_t{1} << 62) + (int64_t{1} << 61);
    std::vector<std::unique_ptr<test::PoolTmpfsMount>> disks;
    for (WhatsAppLocation location : allWhatsAppLocations) {
        const fs::path folder = mediaFolder(location, home.path());
        fs::create_directories(folder);
        disks.push_back(std::make_unique<test::PoolTmpfsMount>(folder, 1 << 20));
        if (!disks.back()->mounted()) GTEST_SKIP() << disks.back()->reason();
        addMedia(location, "big.mp4", 0);
        fs::resize_file(folder / "chat/big.mp4", static_cast<uintmax_t>(huge));
    }
    auto monitor = monitorWithLimit(20000000000);
    await(monitor->check());
    EXPECT_EQ(monitor->sizes().size(), 2u);
    EXPECT_EQ(monitor->total(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(server->received().size(), 1u);
    EXPECT_EQ(monitor->reminder().sizeWhenNotified, std::numeric_limits<int64_t>::max());
}

// The stored value as found at creation, and what a monitor then makes of it.
struct StoredCase {
    const char* name;
    QVariant stored;  ///< invalid: nothing stored
    SizeReminder expected;
    friend void PrintTo(const StoredCase& c, std::ostream* out) { *out << c.name; }
};

class StoredReminderTest : public SizeMonitorTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredReminderTest, Loads) {
    if (GetParam().stored.isValid()) storeReminder(GetParam().stored);
    auto monitor = makeMonitor();
    EXPECT_EQ(monitor->reminder(), GetParam().expected);
    // Nothing is written back at creation.
    EXPECT_EQ(storedReminder(), GetParam().stored);

    // Choosing a limit overwrites whatever was there.
    monitor->setReminder(SizeReminder{500000000, std::nullopt, std::nullopt});
    EXPECT_EQ(storedReminder().toByteArray(), QByteArray(R"({"limitBytes":500000000})"));
    EXPECT_EQ(makeMonitor()->reminder().limitBytes, 500000000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredReminderTest,
    ::testing::Values(
        StoredCase{"Missing", QVariant(), SizeReminder{}},
        StoredCase{"Corrupt", QVariant(QByteArray("{\"limitBytes\":")), SizeReminder{}},
        StoredCase{"WrongType", QVariant(QByteArray(R"({"limitBytes":"lots"})")), SizeReminder{}},
        StoredCase{"NotJSON", QVariant(QStringLiteral("five gigabytes")), SizeReminder{}},
        StoredCase{"LimitOnly", QVariant(QByteArray(R"({"limitBytes":2000000000})")),
                   SizeReminder{2000000000, std::nullopt, std::nullopt}},
        StoredCase{"Full", QVariant(QByteArray(R"({"limitBytes":5,"lastNotified":100.5,"sizeWhenNotified":9})")),
                   SizeReminder{5, Date::fromReference(100.5), 9}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SizeMonitorTest, SettingAnEqualReminderSavesButTellsNothing) {
    auto monitor = makeMonitor();
    QSignalSpy changed(monitor.get(), &SizeMonitor::reminderChanged);
    monitor->setReminder(SizeReminder{});
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(storedReminder().toByteArray(), QByteArray(R"({"limitBytes":0})"));
}

// start() checks at once and arms one 6-hour timer; a second call starts neither a check nor a timer.
TEST_F(SizeMonitorTest, StartOnce) {
    addMedia(WhatsAppLocation::whatsApp, "a.jpg", 100);
    auto monitor = makeMonitor();
    QSignalSpy checked(monitor.get(), &SizeMonitor::lastCheckedChanged);
    monitor->start();
    monitor->start();
    ASSERT_TRUE(test::waitUntil([&] { return monitor->lastChecked().has_value(); }));
    EXPECT_EQ(monitor->total(), 100);

    // Let every measurement that was started finish and publish.
    backgroundPool().waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(checked.count(), 1);

    const auto timers = monitor->findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers[0]->isActive());
    EXPECT_FALSE(timers[0]->isSingleShot());
    EXPECT_EQ(timers[0]->interval(), 21600 * 1000);

    // Each firing checks again.
    addMedia(WhatsAppLocation::whatsApp, "b.jpg", 50);
    timers[0]->setInterval(1);
    ASSERT_TRUE(test::waitUntil([&] { return monitor->total() == 150; }));
    timers[0]->stop();
}

} // namespace
} // namespace tidlow
