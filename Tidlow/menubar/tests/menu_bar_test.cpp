// The tray item, its menu and the settings window, over a real size monitor measuring real folders in a
// throwaway home, with a notification service on the test program's own session bus.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "menubar/MenuBarContent.h"
#include "menubar/MenuBarItem.h"
#include "menubar/ReminderSettings.h"
#include "menubar/SettingsWindow.h"
#include "model/Formatting.h"
#include "model/MenuBarItemSetting.h"
#include "model/SizeMonitor.h"
#include "platform/AutostartLoginItem.h"
#include "support/ModelTestSupport.h"
#include "support/MonitorHome.h"
#include "support/NotificationServer.h"
#include "support/PoolFilePermissions.h"
#include "support/ScopedEnvironment.h"

namespace tidlow {
namespace {

namespace fs = std::filesystem;
using test::await;

// Formats as the menu does, so expectations hold whatever formatBytes writes.
QString bytes(int64_t count) { return QString::fromStdString(formatBytes(count)); }

// Separators appear as an em dash, so the whole layout of the menu compares as one list.
std::vector<QString> actionTexts(const QMenu& menu) {
    std::vector<QString> texts;
    for (const QAction* action : menu.actions())
        texts.push_back(action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

// The first action with exactly this text, or null when none has it.
QAction* actionNamed(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text) return action;
    return nullptr;
}

class MenuBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reminder is stored under "sizeReminder"; removing it makes each test start with no
        // limit and no record of sent reminders. The notification server must be on the bus before
        // any check can post.
        QSettings("Tidlow", "Tidlow").remove("sizeReminder");
        ASSERT_TRUE(server.registered());
    }

    test::MonitorHome home;
    test::NotificationServer server;
};

// One case of what the last check found, and the rows the menu then shows.
struct StatusCase {
    const char* name;
    // Lays out the throwaway home before the monitor is made.
    void (*prepare)(const test::MonitorHome& home);
    std::vector<QString> rows;  ///< without the "Checked" row
    QString label;
    friend void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }
};

class MenuStatusTest : public MenuBarTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(MenuStatusTest, Rows) {
    // Prepares the home before the monitor is made, so the first check measures it.
    GetParam().prepare(home);
    test::PoolFilePermissions obeyPermissions;
    auto monitor = home.makeMonitor();
    MenuBarContent menu(*monitor);
    // Before the first check there is no "Checked" row.
    EXPECT_EQ(menu.statusTexts(), std::vector<QString>{"WhatsApp not found on this computer"});
    EXPECT_EQ(menu.label(), "Tidlow");

    await(monitor->check());
    std::vector<QString> rows = GetParam().rows;
    const std::vector<QString> shown = menu.statusTexts();
    // The case's rows plus a last "Checked" row, whose time varies and so is matched only by its
    // start.
    ASSERT_EQ(shown.size(), rows.size() + 1);
    EXPECT_EQ(std::vector<QString>(shown.begin(), shown.end() - 1), rows);
    EXPECT_TRUE(shown.back().startsWith("Checked ")) << shown.back().toStdString();
    EXPECT_EQ(menu.label(), GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuStatusTest,
    ::testing::Values(
        StatusCase{"BothLocations",
                   [](const test::MonitorHome& home) {
                       home.addMedia(WhatsAppLocation::whatsApp, "a.jpg", 3000);
                       home.addMedia(WhatsAppLocation::business, "b.jpg", 2000);
                   },
                   {"WhatsApp: " + bytes(3000), "WhatsApp Business: " + bytes(2000)}, bytes(5000)},
        StatusCase{"OnlyBusiness",
                   [](const test::MonitorHome& home) { home.addMedia(WhatsAppLocation::business, "b.jpg", 2000); },
                   {"WhatsApp Business: " + bytes(2000)}, bytes(2000)},
        StatusCase{"EmptyMediaFolder",
                   [](const test::MonitorHome& home) {
                       // The folder exists but holds nothing: the location is measured at 0 and
                       // gets a row, while the label stays "Tidlow" because the total is not above
                       // zero.
                       fs::create_directories(mediaFolder(WhatsAppLocation::whatsApp, home.path()));
                   },
                   {"WhatsApp: " + bytes(0)}, "Tidlow"},
        StatusCase{"PrivateWithWhatsAppInstalled",
                   [](const test::MonitorHome& home) {
                       home.addMedia(WhatsAppLocation::whatsApp, "a.jpg", 3000);
                       // A folder that cannot be read gives only the access row and the "Tidlow"
                       // label, even though media files exist.
                       home.makePrivate(WhatsAppLocation::whatsApp);
                   },
                   {"Allow access to see WhatsApp's size"}, "Tidlow"},
        StatusCase{"NoWhatsApp", [](const test::MonitorHome&) {}, {"WhatsApp not found on this computer"}, "Tidlow"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuBarTest, ActionsInOrderAndWhatTheyDo) {
    auto monitor = home.makeMonitor();
    MenuBarContent menu(*monitor);
    // The label row comes first, the status rows sit between two separators, and a separator sets
    // the settings and quit actions apart from the window actions.
    EXPECT_EQ(actionTexts(menu), (std::vector<QString>{"Tidlow", "—", "WhatsApp not found on this computer", "—", "Open Tidlow",
                                                        "Cleaning History", "Check Now", "—", "Settings…",
                                                        "Quit Tidlow"}));
    // The label and status rows are disabled actions, so they cannot be chosen.
    for (const QString& row : {QString("Tidlow"), QString("WhatsApp not found on this computer")})
        EXPECT_FALSE(actionNamed(menu, row)->isEnabled()) << row.toStdString();

    QSignalSpy windows(&menu, &MenuBarContent::openWindowRequested);
    QSignalSpy settings(&menu, &MenuBarContent::settingsRequested);
    QSignalSpy quit(&menu, &MenuBarContent::quitRequested);
    // trigger emits at once, as a click would, so the spies can be counted right after.
    actionNamed(menu, "Open Tidlow")->trigger();
    actionNamed(menu, "Cleaning History")->trigger();
    actionNamed(menu, "Settings…")->trigger();
    actionNamed(menu, "Quit Tidlow")->trigger();
    ASSERT_EQ(windows.count(), 2);
    EXPECT_EQ(windows[0][0].toString(), "main");
    EXPECT_EQ(windows[1][0].toString(), "history");
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(quit.count(), 1);

    // "Check Now" measures again, and the rows follow when it publishes.
    home.addMedia(WhatsAppLocation::whatsApp, "a.jpg", 4200);
    // The action does not wait for the check; the test polls for a check time, and by then the
    // rows have been rebuilt from the monitor's signals.
    actionNamed(menu, "Check Now")->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return monitor->lastChecked().has_value(); }));
    EXPECT_EQ(menu.statusTexts().front(), "WhatsApp: " + bytes(4200));
    // The first action is the label row, which now shows the new total.
    EXPECT_EQ(actionTexts(menu)[0], bytes(4200));
}

// "Checked" and the time in hours and minutes, in the locale's way.
TEST_F(MenuBarTest, CheckedRowShowsHoursAndMinutes) {
    // The C and German locales give a 24-hour time and the US one a 12-hour time with AM or PM;
    // none of them shows seconds.
    const std::vector<std::pair<QLocale, QString>> cases{
        {QLocale::c(), R"(^Checked \d\d:\d\d$)"},
        {QLocale(QLocale::English, QLocale::UnitedStates), R"(^Checked \d{1,2}:\d\d\s[AP]M$)"},
        {QLocale(QLocale::German, QLocale::Germany), R"(^Checked \d\d:\d\d$)"},
    };
    auto monitor = home.makeMonitor();
    await(monitor->check());
    // Kept so the default locale can be put back, so that later tests format as before.
    const QLocale before;
    for (const auto& [locale, pattern] : cases) {
        QLocale::setDefault(locale);
        // A new menu for each locale, since its rows are built in the constructor under the
        // default locale of that moment; the monitor has already checked, so the last row is
        // "Checked …".
        MenuBarContent menu(*monitor);
        const QString row = menu.statusTexts().back();
        EXPECT_TRUE(QRegularExpression(pattern).match(row).hasMatch()) << row.toStdString();
    }
    QLocale::setDefault(before);
}

TEST_F(MenuBarTest, TrayItemFollowsTheSettingAndTheTotal) {
    // Removes the stored value, so the shared setting falls back to its default.
    QSettings("Tidlow", "Tidlow").remove("showMenuBarItem");
    MenuBarItemSetting& setting = MenuBarItemSetting::shared();
    EXPECT_TRUE(setting.value());  // absent means shown

    auto monitor = home.makeMonitor();
    // Shown from the start because the setting is on; the tooltip is "Tidlow" until a check finds
    // a total.
    MenuBarItem item(*monitor, setting);
    EXPECT_TRUE(item.trayIcon().isVisible());
    EXPECT_EQ(item.trayIcon().toolTip(), "Tidlow");
    EXPECT_EQ(item.trayIcon().contextMenu(), &item.menu());

    home.addMedia(WhatsAppLocation::whatsApp, "a.jpg", 1234567);
    await(monitor->check());
    EXPECT_EQ(item.trayIcon().toolTip(), bytes(1234567));

    // valueChanged hides the tray icon at once, and the value is written to the stored settings.
    setting.setValue(false);
    EXPECT_FALSE(item.trayIcon().isVisible());
    EXPECT_FALSE(QSettings("Tidlow", "Tidlow").value("showMenuBarItem").toBool());
    // The monitor goes on measuring without the item.
    home.addMedia(WhatsAppLocation::whatsApp, "b.jpg", 1000);
    await(monitor->check());
    // 1234567 + 1000 = 1235567.
    EXPECT_EQ(monitor->total(), 1235567);
    setting.setValue(true);
    EXPECT_TRUE(item.trayIcon().isVisible());
    // The tooltip kept following the monitor while the icon was hidden, so it shows the new total
    // as soon as it reappears.
    EXPECT_EQ(item.trayIcon().toolTip(), bytes(1235567));
}

class ReminderSettingsTest : public MenuBarTest {
protected:
    void SetUp() override {
        MenuBarTest::SetUp();
        // The shared setting lasts across tests, so it is switched on here and the toggle starts
        // checked.
        MenuBarItemSetting::shared().setValue(true);
    }

    // The autostart entry is named after the application id and lives under XDG_CONFIG_HOME, which
    // the environment below points into the throwaway home.
    fs::path autostartEntry() const { return home.path() / ".config/autostart/app.tidlow.Tidlow.desktop"; }

    // Members are set up in the order they are declared, so these variables are in place before
    // the monitor and the login item are made.
    test::ScopedEnvironment environment{{"XDG_CONFIG_HOME", (home.path() / ".config").string()},
                                       {"XDG_DATA_HOME", (home.path() / ".local/share").string()}};
    std::unique_ptr<SizeMonitor> monitor = home.makeMonitor();
    AutostartLoginItem loginItem{"app.tidlow.Tidlow", "/usr/bin/tidlow"};
};

TEST_F(ReminderSettingsTest, WindowHasOneTabAndTheFixedSize) {
    SettingsWindow window(*monitor, MenuBarItemSetting::shared(), loginItem);
    EXPECT_EQ(window.size(), QSize(500, 520));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    ASSERT_EQ(window.tabs().count(), 1);
    EXPECT_EQ(window.tabs().tabText(0), "Reminders");

    ReminderSettings& settings = window.reminders();
    EXPECT_EQ(settings.showMenuBarItemToggle().text(), "Show WhatsApp's size in the system tray");
    EXPECT_EQ(settings.openAtLoginToggle().text(), "Open Tidlow at login");
    std::vector<QString> limits;
    for (int i = 0; i < settings.limitPicker().count(); ++i) limits.push_back(settings.limitPicker().itemText(i));
    EXPECT_EQ(limits, (std::vector<QString>{"Never", bytes(500000000), bytes(1000000000), bytes(2000000000),
                                            bytes(5000000000), bytes(10000000000), bytes(20000000000)}));
    EXPECT_EQ(settings.limitPicker().currentText(), "Never");
    // isVisibleTo tells the caption's hidden state without the page having to be shown.
    EXPECT_FALSE(settings.loginErrorCaption().isVisibleTo(&settings));

    // Looks through every label on the page for the exact help text.
    bool helpShown = false;
    for (const QLabel* label : settings.findChildren<QLabel*>())
        helpShown |= label->text() ==
                     "Tidlow checks every 6 hours while it is open (in the system tray), and reminds you at most "
                     "once a week, or sooner if WhatsApp grows another 10%.";
    EXPECT_TRUE(helpShown);
}

TEST_F(ReminderSettingsTest, ShowToggleWritesTheSetting) {
    ReminderSettings settings(*monitor, MenuBarItemSetting::shared(), loginItem);
    EXPECT_TRUE(settings.showMenuBarItemToggle().isChecked());
    // A click flips the box and emits toggled, which writes the shared setting and so the stored
    // settings.
    settings.showMenuBarItemToggle().click();
    EXPECT_FALSE(MenuBarItemSetting::shared().value());
    EXPECT_EQ(QSettings("Tidlow", "Tidlow").value("showMenuBarItem"), QVariant(false));
    settings.showMenuBarItemToggle().click();
    EXPECT_TRUE(MenuBarItemSetting::shared().value());
}

// A new limit clears the record of sent reminders and checks at once, so a total past it is reminded at once.
TEST_F(ReminderSettingsTest, ChoosingALimitClearsTheRecordAndChecks) {
    // Adds a one-byte file and then stretches it to 600 MB; resize_file grows it without writing
    // the bytes.
    home.addMedia(WhatsAppLocation::whatsApp, "video.mp4", 1);
    // 600 MB without the disk space: the size is what counts, not the blocks.
    fs::resize_file(mediaFolder(WhatsAppLocation::whatsApp, home.path()) / "chat/video.mp4", 600000000);
    // A reminder was sent just now at 600 MB, so the next check posts nothing.
    monitor->setReminder(SizeReminder{500000000, Date::now(), 600000000});  // reminded a moment ago
    await(monitor->check());
    EXPECT_TRUE(server.received().empty());

    ReminderSettings settings(*monitor, MenuBarItemSetting::shared(), loginItem);
    QComboBox& picker = settings.limitPicker();
    // The picker starts on the monitor's limit.
    EXPECT_EQ(picker.currentText(), bytes(500000000));

    // The same limit chosen again still forgets the last reminder: the total past it is reminded at once.
    const auto choose = [&](int index) {
        // setCurrentIndex does not emit activated, which only the user's choice does, so the
        // signal is emitted by hand to stand for a pick.
        picker.setCurrentIndex(index);
        emit picker.activated(index);
    };
    // Index 1 is 500 MB, the limit already set; choosing it still clears lastNotified and
    // sizeWhenNotified and starts a check, so 600 MB over 500 MB is reminded.
    choose(1);
    ASSERT_TRUE(test::waitUntil([&] { return server.received().size() == 1; }));
    EXPECT_EQ(server.received()[0].body.toStdString(),
              "That's over your " + formatBytes(500000000) +
                  " limit. Open Tidlow to clear duplicates, clutter and old media.");
    ASSERT_TRUE(test::waitUntil([&] { return monitor->reminder().lastNotified.has_value(); }));
    EXPECT_EQ(monitor->reminder().sizeWhenNotified, 600000000);

    // 1 GB: the record is cleared and stored, the check runs, nothing is posted.
    std::optional<Date> checked = monitor->lastChecked();
    choose(2);
    EXPECT_EQ(monitor->reminder(), (SizeReminder{1000000000, std::nullopt, std::nullopt}));
    // With the record cleared, the stored JSON holds only the limit.
    EXPECT_EQ(QSettings("Tidlow", "Tidlow").value("sizeReminder").toByteArray(), QByteArray(R"({"limitBytes":1000000000})"));
    // 600 MB is under 1 GB, so this check posts nothing.
    ASSERT_TRUE(test::waitUntil([&] { return monitor->lastChecked() != checked; }));

    // Never: stored as 0, and a check still runs.
    checked = monitor->lastChecked();
    choose(0);
    EXPECT_EQ(monitor->reminder().limitBytes, 0);
    ASSERT_TRUE(test::waitUntil([&] { return monitor->lastChecked() != checked; }));
    // Still only the first notification, since "Never" sends no reminders.
    EXPECT_EQ(server.received().size(), 1u);

    // The picker follows a limit set elsewhere.
    monitor->setReminder(SizeReminder{20000000000, std::nullopt, std::nullopt});
    EXPECT_EQ(picker.currentText(), bytes(20000000000));
}

TEST_F(ReminderSettingsTest, LoginToggleWritesAndRemovesTheAutostartEntry) {
    ReminderSettings settings(*monitor, MenuBarItemSetting::shared(), loginItem);
    QCheckBox& toggle = settings.openAtLoginToggle();
    // A fresh home has no autostart entry, so the toggle starts unchecked.
    EXPECT_FALSE(toggle.isChecked());
    toggle.click();
    EXPECT_TRUE(fs::exists(autostartEntry()));
    EXPECT_FALSE(settings.loginErrorCaption().isVisibleTo(&settings));
    // A window opened later reads the real state.
    EXPECT_TRUE(ReminderSettings(*monitor, MenuBarItemSetting::shared(), loginItem).openAtLoginToggle().isChecked());
    toggle.click();
    EXPECT_FALSE(fs::exists(autostartEntry()));

    // Shown again after the desktop changed it, the toggle reads the real state.
    SettingsWindow window(*monitor, MenuBarItemSetting::shared(), loginItem);
    // showEvent reads the login item again each time the page is shown.
    window.show();
    EXPECT_FALSE(window.reminders().openAtLoginToggle().isChecked());
    window.hide();
    // Registered while the window is hidden, bypassing the page; the next show picks it up.
    loginItem.registerItem();
    window.show();
    EXPECT_TRUE(window.reminders().openAtLoginToggle().isChecked());
}

// A refused change shows the system's words and puts the toggle back to the real state, and the caption stays
// until a change succeeds.
TEST_F(ReminderSettingsTest, RefusedLoginChangeShowsTheCaption) {
    ReminderSettings settings(*monitor, MenuBarItemSetting::shared(), loginItem);
    QCheckBox& toggle = settings.openAtLoginToggle();
    fs::create_directories(autostartEntry().parent_path());
    // With only read and execute rights on the folder, writing the entry fails with a permission
    // error, which the page shows.
    fs::permissions(autostartEntry().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    {
        test::PoolFilePermissions obeyPermissions;
        toggle.click();
    }
    // The toggle is set back to the real state without emitting again.
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_FALSE(fs::exists(autostartEntry()));
    EXPECT_TRUE(settings.loginErrorCaption().isVisibleTo(&settings));
    // The text is the system error's message for a denied permission.
    EXPECT_EQ(settings.loginErrorCaption().text(), "The system didn't allow it: Permission denied");

    fs::permissions(autostartEntry().parent_path(), fs::perms::owner_all);
    // With write rights back, the change succeeds and the caption is hidden.
    toggle.click();
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_TRUE(fs::exists(autostartEntry()));
    EXPECT_FALSE(settings.loginErrorCaption().isVisibleTo(&settings));
}

} // namespace
} // namespace tidlow
