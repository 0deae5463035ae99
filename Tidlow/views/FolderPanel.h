#pragma once
#include <QString>

class QFileDialog;
class QWidget;

namespace tidlow {

/// A new folder panel: Qt's own file dialog choosing one existing directory (files cannot be chosen), with
/// `message` above the folders (native dialogs have no place for it), starting in the home folder. The caller
/// shows it: modally with exec(), or window-modal with open().
QFileDialog* newFolderPanel(QWidget* parent, const QString& message);

} // namespace tidlow
