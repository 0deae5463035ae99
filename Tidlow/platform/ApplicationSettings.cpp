#include "platform/ApplicationSettings.h"

#include <atomic>
#include <optional>

#include <sys/stat.h>

#include <QFile>
#include <QStandardPaths>

#include "Log.h"

namespace tidlow {
namespace {

const QString organization = QStringLiteral("Tidlow");
const QString application = QStringLiteral("Tidlow");

/// The first of the user's settings files that QSettings would read which is there but is not a regular file.
std::optional<QString> unreadableSettingsFile() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The application's file, and the organisation's, which QSettings reads as a fallback.
    for (const QString& file : {folder + '/' + organization + '/' + application + ".conf", folder + '/' + organization + ".conf"}) {
        struct stat info {};
        if (::stat(QFile::encodeName(file).constData(), &info) == 0 && !S_ISREG(info.st_mode)) return file;
    }
    return std::nullopt;
}

} // namespace

QSettings applicationSettings() {
    if (const std::optional<QString> file = unreadableSettingsFile()) {
        static std::atomic<bool> told = false;
        if (!told.exchange(true))
            Logger("settings").error("the settings file {} is not a regular file: settings are not read or saved",
                                     file->toStdString());
        // A settings object without a file: its values are shared by every such object in this process.
        return QSettings(QString(), QSettings::IniFormat);
    }
    return QSettings(organization, application);
}

} // namespace tidlow
