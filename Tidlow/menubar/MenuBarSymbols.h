#pragma once
#include <QIcon>

namespace tidlow {

/// The tray item's symbol ("wand.and.sparkles") from the desktop's icon theme.
QIcon menuBarSymbol();
/// The settings tab's symbol ("bell").
QIcon bellSymbol();

} // namespace tidlow
