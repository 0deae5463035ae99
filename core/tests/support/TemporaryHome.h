#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"

namespace tidlow::test {

/// While alive, HOME, XDG_DATA_HOME and XDG_CONFIG_HOME point into a fresh temporary folder ("home",
/// "home/.local/share", "home/.config"; none of them created), so nothing a test does reaches the real home
/// folder. The old values come back on destruction.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    std::filesystem::path home() const { return dir_ / "home"; }
    std::filesystem::path dataHome() const { return home() / ".local" / "share"; }
    /// The home trash as the freedesktop.org Trash specification places it.
    std::filesystem::path trash() const { return dataHome() / "Trash"; }

private:
    TempDir dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace tidlow::test
