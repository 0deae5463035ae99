#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace tidlow {

/// The folder panel in which the user picks where saved copies go. Abstract so that tests can answer it.
/// Called on the main thread; the panel is modal.
class SaveFolderChooser {
public:
    virtual ~SaveFolderChooser() = default;

    /// Shows a panel that lets the user pick one existing folder (files cannot be picked) and create new
    /// folders, with `prompt` on its confirming button and `message` above the folders. Returns the folder
    /// when the user confirms, nothing when the panel is cancelled or reports no folder.
    virtual std::optional<std::filesystem::path> chooseFolder(const std::string& prompt,
                                                              const std::string& message) = 0;
};

} // namespace tidlow
