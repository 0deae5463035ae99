#pragma once

namespace tidlow {

class SizeMonitor;

/// The one size monitor of the program, made on first use: it measures under the user's home folder and
/// posts through the desktop's notification service. Never destroyed: checks may still run as the program ends.
SizeMonitor& desktopSizeMonitor();

} // namespace tidlow
