#include "menubar/ReminderSettings.h"

#include <system_error>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Style.h"
#include "model/Formatting.h"
#include "model/MenuBarItemSetting.h"
#include "model/SizeMonitor.h"
#include "platform/LoginItem.h"

namespace tidlow {

namespace {

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    style::applyFont(label, style::TextRole::caption);
    return label;
}

} // namespace

ReminderSettings::ReminderSettings(SizeMonitor& monitor, MenuBarItemSetting& showMenuBarItem, LoginItem& loginItem,
                                   QWidget* parent)
    : QWidget(parent),
      monitor_(monitor),
      loginItem_(loginItem),
      showMenuBarItemToggle_(new QCheckBox(tr("Show WhatsApp's size in the system tray"), this)),
      limitPicker_(new QComboBox(this)),
      openAtLoginToggle_(new QCheckBox(tr("Open Tidlow at login"), this)),
      loginError_(caption(QString(), this)) {
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->addRow(showMenuBarItemToggle_);
    for (int64_t choice : choices)
        limitPicker_->addItem(choice == 0 ? tr("Never") : QString::fromStdString(formatBytes(choice)),
                              QVariant::fromValue<qint64>(choice));
    auto* limitLabel = new QLabel(tr("Remind me when WhatsApp uses more than"), this);
    limitLabel->setTextFormat(Qt::PlainText);
    limitLabel->setBuddy(limitPicker_);
    form->addRow(limitLabel, limitPicker_);
    form->addRow(openAtLoginToggle_);
    form->addRow(loginError_);

    style::applyTextColour(loginError_, style::colour(style::Colour::orange, this));
    loginError_->hide();

    auto* help = caption(tr("Tidlow checks every 6 hours while it is open (in the system tray), and reminds you "
                            "at most once a week, or sooner if WhatsApp grows another 10%."),
                         this);
    style::applyTextColour(help, style::colour(style::Colour::secondary, this));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addSpacing(8);
    layout->addWidget(help);
    layout->addStretch();

    showMenuBarItemToggle_->setChecked(showMenuBarItem.value());
    connect(showMenuBarItemToggle_, &QCheckBox::toggled, &showMenuBarItem, &MenuBarItemSetting::setValue);
    connect(&showMenuBarItem, &MenuBarItemSetting::valueChanged, showMenuBarItemToggle_, &QCheckBox::setChecked);

    showChosenLimit();
    connect(&monitor_, &SizeMonitor::reminderChanged, this, &ReminderSettings::showChosenLimit);
    // Only a choice of the user's hand changes the limit, not the picker following the monitor.
    connect(limitPicker_, &QComboBox::activated, this,
            [this](int index) { chooseLimit(limitPicker_->itemData(index).toLongLong()); });

    showLoginState();
    connect(openAtLoginToggle_, &QCheckBox::toggled, this, &ReminderSettings::setOpenAtLogin);
}

void ReminderSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showLoginState();
}

// The login item is the desktop's state, which may have changed while the window was closed; an error of
// an earlier visit is gone.
void ReminderSettings::showLoginState() {
    const QSignalBlocker quiet(openAtLoginToggle_);
    openAtLoginToggle_->setChecked(loginItem_.isEnabled());
    loginError_->hide();
    loginError_->clear();
}

void ReminderSettings::showChosenLimit() {
    limitPicker_->setCurrentIndex(limitPicker_->findData(QVariant::fromValue<qint64>(monitor_.reminder().limitBytes)));
}

void ReminderSettings::chooseLimit(int64_t limitBytes) {
    // A new limit forgets the reminders sent, so a total already past it is reminded at once.
    monitor_.setReminder(SizeReminder{limitBytes, std::nullopt, std::nullopt});
    // The desktop's notifications need no permission, so there is none to ask for. The check runs on by
    // itself and the menu follows when it publishes.
    monitor_.check();
}

void ReminderSettings::setOpenAtLogin(bool enabled) {
    try {
        enabled ? loginItem_.registerItem() : loginItem_.unregisterItem();
        loginError_->hide();
        loginError_->clear();
    } catch (const std::system_error& error) {
        loginError_->setText(tr("The system didn't allow it: %1").arg(QString::fromStdString(error.code().message())));
        loginError_->show();
        // Back to the real state without treating that as another request, which would clear the caption.
        const QSignalBlocker quiet(openAtLoginToggle_);
        openAtLoginToggle_->setChecked(loginItem_.isEnabled());
    }
}

} // namespace tidlow
