#include "FolderPanel.h"

#include <vector>

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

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

QFileDialog* newFolderPanel(QWidget* parent, const QString& message) {
    auto* dialog = new QFileDialog(parent);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Not the program's working folder, which means nothing to the user.
    dialog->setDirectory(QDir::homePath());

    auto* label = new QLabel(message, dialog);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("message"));
    label->setWordWrap(true);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        insertFirstRow(*grid, label);
    else if (QLayout* layout = dialog->layout())
        layout->addWidget(label);
    return dialog;
}

} // namespace tidlow
