#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "LoginItem.h"

namespace tidlow {

/// The login item of a freedesktop.org desktop: the program starts at login while its desktop entry lies in
/// the user's autostart folder ($XDG_CONFIG_HOME/autostart, ~/.config/autostart by default) as
/// "<application id>.desktop", and is not marked "Hidden=true" there (which is how desktops switch an entry
/// off without removing it).
///
/// Registering copies the installed desktop entry ("applications/<application id>.desktop" under
/// $XDG_DATA_HOME or one of $XDG_DATA_DIRS) into the autostart folder. A program run from where it was built
/// has no installed entry; then an entry is written that starts `executable`.
class AutostartLoginItem : public LoginItem {
public:
    AutostartLoginItem(std::string applicationId, std::filesystem::path executable);

    bool isEnabled() const override;
    void registerItem() override;
    void unregisterItem() override;

    /// Where the autostart entry lies, whether or not it is there.
    std::filesystem::path entryPath() const;
    /// The installed desktop entry of the program, the first found in the data folders' order.
    std::optional<std::filesystem::path> installedEntry() const;

    /// The desktop entry written when none is installed: starts `executable`, quoted as the desktop entry
    /// format asks, so that spaces and special characters in its path stay part of the one argument.
    static std::string entryFor(const std::filesystem::path& executable);

private:
    std::string applicationId_;
    std::filesystem::path executable_;
};

} // namespace tidlow
