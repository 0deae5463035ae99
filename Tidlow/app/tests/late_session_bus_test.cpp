// A session bus that answers only after the program's time limit, as at a slow login: the program starts
// without it, and the tray item and the size reminder follow once it answers.
#include <chrono>
#include <cstdlib>
#include <string>

#include <QDBusConnection>
#include <gtest/gtest.h>

#include "SizeReminder.h"
#include "app/TidlowApp.h"
#include "desktop/DesktopSizeMonitor.h"
#include "desktop/SessionBusProbe.h"
#include "model/SizeMonitor.h"
#include "support/LogCapture.h"
#include "support/ModelTestSupport.h"
#include "support/MonitorHome.h"
#include "support/NotificationServer.h"
#include "support/QuietBus.h"
#include "support/ScopedEnvironment.h"

namespace tidlow {
namespace {

using namespace std::chrono_literals;

// The first use of the bus in this program: the probe and Qt's connection are once per process.
TEST(LateSessionBusTest, TheTrayItemAndTheReminderFollowWhenTheBusAnswers) {
    const std::string testBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    test::NotificationServer notifications(QString::fromStdString(testBus));
    ASSERT_TRUE(notifications.registered());
    test::MonitorHome home;
    home.addMedia(WhatsAppLocation::whatsApp, "a.mp4", 5000);
    test::QuietBus late;
    test::ScopedEnvironment environment{{"DBUS_SESSION_BUS_ADDRESS", late.address()}, {"HOME", home.path().string()}};
    test::LogCapture log;

    ASSERT_EQ(SessionBusProbe::shared({500ms, 60s}).answer(), SessionBusProbe::Answer::silent);
    desktopSizeMonitor().setReminder(SizeReminder{1000, std::nullopt, std::nullopt});
    TidlowApp app;
    // The first check has measured past the limit, and its reminder waits for the bus.
    ASSERT_TRUE(test::waitUntil([] { return desktopSizeMonitor().lastChecked().has_value(); }));
    EXPECT_EQ(desktopSizeMonitor().total(), 5000);
    EXPECT_FALSE(app.hasMenuBarItem());
    EXPECT_TRUE(notifications.received().empty());

    late.answerThrough(testBus);
    ASSERT_TRUE(test::waitUntil([&] { return app.hasMenuBarItem(); }));
    ASSERT_TRUE(test::waitUntil([&] { return !notifications.received().empty(); }));
    EXPECT_EQ(notifications.received().front().summary.toStdString().rfind("WhatsApp is using", 0), 0u);
    bool said = false;
    for (const LogLine& line : log.lines())
        said |= line.category == "desktop" && line.message.find("session bus answers now") != std::string::npos;
    EXPECT_TRUE(said);
    EXPECT_FALSE(late.gaveUp());
}

} // namespace
} // namespace tidlow
