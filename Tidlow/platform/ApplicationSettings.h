#pragma once
#include <QSettings>

namespace tidlow {

/// The program's settings (organisation and application "Tidlow"), under the user's config folder.
QSettings applicationSettings();

} // namespace tidlow
