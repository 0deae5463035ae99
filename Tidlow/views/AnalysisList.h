#pragma once
#include <cstddef>
#include <initializer_list>
#include <optional>

#include <QWidget>

class QPushButton;
class QStackedLayout;

namespace tidlow {

class AnalysisProgressView;
class AppModel;
class EntryListView;
class UnavailableContentView;

/// What a look-alike or clutter list shows, decided from the model at every change, in this order.
enum class AnalysisListState {
    progress,      ///< the analysis runs, or has not reported yet (no result, not stopped)
    stopped,       ///< no result, and the analysis was stopped: "Start Again"
    nothingFound,  ///< an empty result
    results,       ///< the result list under its bar
};

/// The state for an analysis that is `running`, whose result is absent or holds `resultCount` sections,
/// and whose stop flag reads `stopped`.
AnalysisListState analysisListState(bool running, std::optional<size_t> resultCount, bool stopped);

/// The frame shared by the look-alike and clutter lists: the progress view, the stopped view with "Start
/// Again", the nothing-found view and the result page, switched by `analysisListState` whenever the model's
/// analysis values change. Subclasses say how their analysis runs and fill the result page.
class AnalysisList : public QWidget {
    Q_OBJECT

public:
    struct Texts {
        QString progressTitle;
        QString stoppedTitle;
        QString nothingTitle;
        QString nothingDescription;
    };

    AnalysisListState state() const { return state_; }
    AnalysisProgressView* progressView() const { return progress_; }
    UnavailableContentView* stoppedView() const { return stopped_; }
    UnavailableContentView* nothingView() const { return nothing_; }

protected:
    /// `resultChanged` is the model's signal for this list's own result: the other analysis's result never
    /// refills this list.
    AnalysisList(AppModel& model, const Texts& texts, void (AppModel::*resultChanged)(), QWidget* parent);

    /// The result page of a subclass, before it is added.
    struct ResultsPage {
        QWidget* page;
        EntryListView* list;
    };
    /// Makes the result page: a bar with the `explanation` (in the secondary colour, giving way to the bar's
    /// buttons when the window is narrow), the `buttons` and "Select None", over an empty result list.
    ResultsPage makeResultsPage(const QString& explanation, std::initializer_list<QPushButton*> buttons);
    /// Call at the end of the subclass's constructor: adds the result page and shows the current state.
    void setResultsPage(QWidget* page);
    /// Shows the state the model is in now; refills the results when they are shown.
    void refresh();

    virtual bool isRunning() const = 0;
    /// The number of result sections, or nothing while the result is absent.
    virtual std::optional<size_t> resultCount() const = 0;
    /// "Start Again": starts the analysis through the model.
    virtual void startAgain() = 0;
    /// Fills the result page from the model's current result.
    virtual void showResults() = 0;

    AppModel& model_;

private:
    QStackedLayout* pages_;
    AnalysisProgressView* progress_;
    UnavailableContentView* stopped_;
    UnavailableContentView* nothing_;
    QWidget* results_ = nullptr;
    AnalysisListState state_ = AnalysisListState::progress;
    bool resultChanged_ = true;
};

} // namespace tidlow
