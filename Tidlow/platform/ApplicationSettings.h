#pragma once
#include <QSettings>

namespace tidlow {

/// The program's settings (organisation and application "Tidlow"), under the user's config folder.
///
/// A settings file that is there but is not a regular file (a FIFO, which would stop the program for ever
/// when read, a device, a folder) counts as absent: the settings then live in memory for this run and are not
/// saved, and the log says so once.
QSettings applicationSettings();

} // namespace tidlow
