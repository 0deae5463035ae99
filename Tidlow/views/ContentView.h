#pragma once
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "model/Tab.h"

class QButtonGroup;
class QLabel;

class QProgressBar;
class QPushButton;
class QStackedLayout;
class QToolBar;
class QVBoxLayout;

namespace tidlow {

class ActionBar;
class AppModel;
class FullDiskAccessView;
class PreviewWindow;
class Sidebar;
class SummaryBar;
class UnavailableContentView;

/// The main window's content: the sidebar of places beside the detail column, which shows the model's phase
/// (working, failed, idle, the access prompt) or the results (summary bar, the shown tab's list, action
/// bar), under a toolbar with the tab picker and "Scan Again". It starts a scan when first shown, when the
/// source changes and when a file is put back from the history; it shows the trash and compression
/// confirmations and the preview of the model's `previewURL`.
class ContentView : public QWidget {
    Q_OBJECT

public:
    explicit ContentView(AppModel& model, QWidget* parent = nullptr);
    ~ContentView() override;

    AppModel& model() const { return model_; }
    Sidebar* sidebar() const { return sidebar_; }
    ActionBar* actionBar() const { return actionBar_; }
    SummaryBar* summaryBar() const { return summaryBar_; }
    /// The tab picker's buttons, one per available tab, in order.
    QList<QPushButton*> tabButtons() const;
    QPushButton* scanAgainButton() const { return scanAgain_; }
    /// The page of the detail column shown now.
    QWidget* shownDetail() const;
    /// The shown tab's list widget; null outside the results.
    QWidget* shownList() const { return list_; }
    FullDiskAccessView* accessView() const { return access_; }
    UnavailableContentView* failedView() const { return failed_; }
    UnavailableContentView* idleView() const { return idle_; }
    QWidget* workingView() const { return working_; }
    QWidget* resultsView() const { return results_; }
    /// The open confirmation dialogs (null while closed).
    QMessageBox* trashDialog() const { return trashDialog_; }
    QMessageBox* compressDialog() const { return compressDialog_; }
    PreviewWindow* previewWindow() const { return preview_; }

    /// Shows the trash confirmation (window-modal; returns at once), when anything is selected in the results.
    void confirmTrash();
    /// Shows the compression confirmation, when a photo or video is selected in the results.
    void confirmCompress();
    /// Starts a scan of the model's source and returns at once.
    void startScan();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildDetail();
    void followPhase();
    void followTab();
    /// Removes the shown result list, if any.
    void dropList();
    void rebuildTabPicker();
    void followPreview();
    QString trashMessage() const;

    AppModel& model_;
    Sidebar* sidebar_;
    QToolBar* toolbar_;
    QButtonGroup* tabGroup_;
    QWidget* tabPicker_;
    QPushButton* scanAgain_;
    QStackedLayout* detail_;
    QWidget* working_;
    QLabel* workingText_;
    UnavailableContentView* failed_;
    UnavailableContentView* idle_;
    FullDiskAccessView* access_;
    QWidget* results_;
    SummaryBar* summaryBar_;
    QVBoxLayout* listSlot_;
    QWidget* list_ = nullptr;
    ActionBar* actionBar_;
    QPointer<QMessageBox> trashDialog_;
    QPointer<QMessageBox> compressDialog_;
    PreviewWindow* preview_ = nullptr;
    bool shownOnce_ = false;
};

} // namespace tidlow
