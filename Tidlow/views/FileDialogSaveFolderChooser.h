#pragma once
#include "platform/SaveFolderChooser.h"

namespace tidlow {

/// The desktop's folder panel: Qt's own file dialog in folder mode (the same on every desktop, so that the
/// message can be shown), run modally over the active window.
class FileDialogSaveFolderChooser : public SaveFolderChooser {
public:
    std::optional<std::filesystem::path> chooseFolder(const std::string& prompt, const std::string& message) override;
};

} // namespace tidlow
