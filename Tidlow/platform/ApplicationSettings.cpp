#include "platform/ApplicationSettings.h"

namespace tidlow {

QSettings applicationSettings() { return QSettings(QStringLiteral("Tidlow"), QStringLiteral("Tidlow")); }

} // namespace tidlow
