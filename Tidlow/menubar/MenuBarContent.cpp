/*
 * Builds the tray item's menu: a disabled label row, disabled status rows between two separators,
 * then actions that emit window, settings and quit requests or start a size check. updateRows
 * reads the size monitor again whenever it publishes sizes, access needs or the time of a check,
 * and each time the menu is about to show. It rebuilds the rows in front of the divider only when
 * their texts differ from the texts already shown. The monitor is held by reference, so it must
 * outlive the menu.
 */
#include "menubar/MenuBarContent.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include "Style.h"
#include "model/Formatting.h"
#include "model/SizeMonitor.h"

namespace tidlow {

namespace {

QString byteText(int64_t bytes) { return QString::fromStdString(formatBytes(bytes)); }

// The locale's short time without seconds, which some locales' short format still shows.
QString shortTime(const QTime& time) {
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Drops the seconds field together with the one separator before it: "h:mm:ss AP" becomes
    // "h:mm AP" and "HH:mm:ss" becomes "HH:mm"; trimmed then removes any space left at either end.
    format.remove(QRegularExpression(QStringLiteral("[^\\w\\s]?s+")));
    return locale.toString(time, format.trimmed());
}

QString locationName(WhatsAppLocation location) {
    return location == WhatsAppLocation::whatsApp ? MenuBarContent::tr("WhatsApp")
                                                  : MenuBarContent::tr("WhatsApp Business");
}

} // namespace

MenuBarContent::MenuBarContent(SizeMonitor& monitor, QWidget* parent) : QMenu(parent), monitor_(monitor) {
    // The label's text is filled in by updateRows; the row is disabled, so choosing it does
    // nothing.
    label_ = addAction(style::symbol(QStringLiteral("wand.and.sparkles")), QString());
    label_->setEnabled(false);
    addSeparator();
    // divider_ marks where the status rows end; new rows are inserted in front of it, so they fall
    // between the two separators.
    divider_ = addSeparator();
    connect(addAction(tr("Open Tidlow")), &QAction::triggered, this, [this] { emit openWindowRequested("main"); });
    connect(addAction(tr("Cleaning History")), &QAction::triggered, this,
            [this] { emit openWindowRequested("history"); });
    // The rows follow when the check publishes; nothing waits for it here.
    connect(addAction(tr("Check Now")), &QAction::triggered, this, [this] { monitor_.check(); });
    addSeparator();
    connect(addAction(tr("Settings…")), &QAction::triggered, this, &MenuBarContent::settingsRequested);
    connect(addAction(tr("Quit Tidlow")), &QAction::triggered, this, &MenuBarContent::quitRequested);

    connect(&monitor_, &SizeMonitor::sizesChanged, this, &MenuBarContent::updateRows);
    connect(&monitor_, &SizeMonitor::needsAccessChanged, this, &MenuBarContent::updateRows);
    connect(&monitor_, &SizeMonitor::lastCheckedChanged, this, &MenuBarContent::updateRows);
    connect(this, &QMenu::aboutToShow, this, &MenuBarContent::updateRows);
    // Fills the rows at once, so the menu is complete before the monitor first publishes or the
    // menu is first shown.
    updateRows();
}

// Zero and negative totals both give "Tidlow".
QString MenuBarContent::labelText(int64_t total) { return total > 0 ? byteText(total) : QStringLiteral("Tidlow"); }

QString MenuBarContent::label() const { return label_->text(); }

void MenuBarContent::updateRows() {
    label_->setText(labelText(monitor_.total()));
    std::vector<QString> texts;
    if (monitor_.needsAccess()) {
        texts.push_back(tr("Allow access to see WhatsApp's size"));
    } else if (!monitor_.sizes().empty()) {
        // Walks the fixed list of locations rather than the map, so rows keep that order and only
        // measured locations get a row.
        for (WhatsAppLocation location : allWhatsAppLocations)
            if (auto size = monitor_.sizes().find(location); size != monitor_.sizes().end())
                texts.push_back(locationName(location) + ": " + byteText(size->second));
    } else {
        texts.push_back(tr("WhatsApp not found on this computer"));
    }
    // Before the first check there is no time, and so no "Checked" row.
    if (const std::optional<Date>& checked = monitor_.lastChecked()) {
        const QDateTime time =
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(checked->unixSeconds() * 1000.0));
        texts.push_back(tr("Checked %1").arg(shortTime(time.time())));
    }

    // Equal texts leave the existing actions alone, so showing the menu again does not remove and
    // re-create its rows.
    if (texts == statusTexts()) return;
    for (QAction* row : rows_) {
        removeAction(row);
        // Taken out of the menu now and deleted once control returns to the event loop.
        row->deleteLater();
    }
    rows_.clear();
    for (const QString& text : texts) {
        // Plain texts: a tray menu can hold only actions, so they are actions that cannot be chosen.
        auto* row = new QAction(text, this);
        row->setEnabled(false);
        insertAction(divider_, row);
        rows_.push_back(row);
    }
}

std::vector<QString> MenuBarContent::statusTexts() const {
    std::vector<QString> texts;
    for (const QAction* row : rows_) texts.push_back(row->text());
    return texts;
}

} // namespace tidlow
