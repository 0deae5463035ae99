#pragma once
#include <filesystem>

namespace tidlow {

/// The user's folder for application data (XDG_DATA_HOME, ~/.local/share by default), in which this program
/// keeps its files under "Tidlow".
std::filesystem::path applicationSupportFolder();

} // namespace tidlow
