#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Workspace.h"

namespace tidlow {

/// The workspace of a freedesktop.org desktop:
/// - files are shown through the file manager's org.freedesktop.FileManager1 ShowItems call on the session
///   bus; when no file manager answers it, the folder of the first file is opened instead;
/// - files and folders are opened with their default application as file:// URLs (QDesktopServices, which
///   runs xdg-open with an argument vector), so a file name never reaches a shell or reads as an option;
/// - running applications are the systemd scopes and services of the desktop's launchers
///   ("app[-<launcher>]-<id>-<n>.scope", "app[-<launcher>]-<id>@<n>.service", Flatpak's
///   "app-flatpak-<id>-<n>.scope") found in /proc/<pid>/cgroup;
/// - the settings link runs GNOME's Applications panel or KDE's Flatpak permissions, whichever is installed.
class DesktopWorkspace : public Workspace {
public:
    /// `procRoot` is where the process table is read from.
    explicit DesktopWorkspace(std::filesystem::path procRoot = "/proc");

    void showFiles(const std::vector<std::filesystem::path>& files) override;
    void openFile(const std::filesystem::path& file) override;
    std::vector<std::string> runningApplicationIdentifiers() override;
    std::optional<SettingsLink> fileAccessSettingsLink() override;
    void openSettings(const SettingsLink& link) override;

    /// The application id named by a cgroup path of a process ("0::/user.slice/.../app-gnome-org.gnome.Foo-42.scope"
    /// gives "org.gnome.Foo"); nothing when no component of the path is an application's scope or service.
    static std::optional<std::string> applicationIdFromCgroupPath(std::string_view path);

private:
    /// Shows the files through the file manager on the bus when the bus may be used, else opens their folder.
    static void showFilesAnswered(const std::vector<std::filesystem::path>& files, bool busMayBeUsed);
    std::filesystem::path procRoot_;
};

} // namespace tidlow
