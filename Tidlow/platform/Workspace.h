#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tidlow {

/// A link into the desktop's settings: a settings program and its arguments, run without a shell.
struct SettingsLink {
    std::string program;
    std::vector<std::string> arguments;

    bool operator==(const SettingsLink&) const = default;
};

/// The desktop services the model hands requests to: the file manager, default applications, the list of
/// running applications and the settings program. Requests are handed over and not awaited; none reports a
/// failure. Abstract so that a desktop without these services can stand in. All calls on the main thread.
class Workspace {
public:
    virtual ~Workspace() = default;

    /// Shows the files selected in a file manager window.
    virtual void showFiles(const std::vector<std::filesystem::path>& files) = 0;
    /// Opens the file with its default application.
    virtual void openFile(const std::filesystem::path& file) = 0;
    /// The identifiers of the running applications that have one (desktop application ids such as
    /// "org.gnome.Nautilus"), each once, in no particular order.
    virtual std::vector<std::string> runningApplicationIdentifiers() = 0;
    /// The link to the settings where the user grants applications access to files; nothing when the desktop
    /// has no settings program that this system knows.
    virtual std::optional<SettingsLink> fileAccessSettingsLink() = 0;
    /// Runs the settings program of the link.
    virtual void openSettings(const SettingsLink& link) = 0;
};

} // namespace tidlow
