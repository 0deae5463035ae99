/*
 * Converts Qt's writable generic data location into a std::filesystem path, appending nothing.
 */
#include "platform/ApplicationSupport.h"

#include <QStandardPaths>

namespace tidlow {

std::filesystem::path applicationSupportFolder() {
    return std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString());
}

} // namespace tidlow
