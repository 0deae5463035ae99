#pragma once
#include <optional>

#include <QWidget>

#include "model/Source.h"

class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tidlow {

class AppModel;

/// The places to scan, in three sections ("This Computer", "Pictures library", and "Folders" while the user
/// has added folders), whose selection is the model's source, and the pinned "Choose Folder…" button below
/// them. Folder rows have a context menu: "Remove from List" and "Show in Folder"; a right-click changes no
/// selection, since selecting a row scans it. Everything is disabled while the model is working.
class Sidebar : public QWidget {
    Q_OBJECT

public:
    explicit Sidebar(AppModel& model, QWidget* parent = nullptr);

    QTreeWidget* list() const { return list_; }
    QPushButton* chooseFolderButton() const { return chooseFolder_; }
    /// The source of a row; nothing for a section header.
    static std::optional<Source> sourceOf(const QTreeWidgetItem* item);
    /// The row of a source; null when it has none.
    QTreeWidgetItem* rowOf(const Source& source) const;
    /// The context menu of a row; null for rows that have none. The caller owns it.
    QMenu* contextMenuFor(const QTreeWidgetItem* item);

    /// Opens the folder panel (window-modal, returns at once); a chosen folder is added and becomes the source.
    void chooseFolder();

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void showSelection();
    void followPhase();

    AppModel& model_;
    QTreeWidget* list_;
    QPushButton* chooseFolder_;
    bool rebuilding_ = false;
};

} // namespace tidlow
