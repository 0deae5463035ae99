#include "platform/FileDialogSaveFolderChooser.h"

#include <vector>

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QStringList>

namespace tidlow {

namespace {

// Puts `widget` in a new first row of the grid, across its whole width, moving everything else down a row.
void insertFirstRow(QGridLayout& grid, QWidget* widget) {
    struct Placed {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    std::vector<Placed> placed;
    const int columns = grid.columnCount();
    while (grid.count() > 0) {
        Placed entry{};
        grid.getItemPosition(0, &entry.row, &entry.column, &entry.rowSpan, &entry.columnSpan);
        entry.item = grid.takeAt(0);
        placed.push_back(entry);
    }
    grid.addWidget(widget, 0, 0, 1, columns);
    for (const Placed& entry : placed)
        grid.addItem(entry.item, entry.row + 1, entry.column, entry.rowSpan, entry.columnSpan);
}

} // namespace

std::optional<std::filesystem::path> FileDialogSaveFolderChooser::chooseFolder(const std::string& prompt,
                                                                               const std::string& message) {
    QFileDialog dialog(QApplication::activeWindow());
    // Native dialogs have no place for a message; Qt's own dialog has one, and (not being read-only) lets the
    // user make a new folder.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));

    auto* label = new QLabel(QString::fromStdString(message), &dialog);
    label->setObjectName(QStringLiteral("message"));
    label->setWordWrap(true);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        insertFirstRow(*grid, label);
    else if (QLayout* layout = dialog.layout())
        layout->addWidget(label);

    dialog.setModal(true);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.front().toStdString());
}

} // namespace tidlow
