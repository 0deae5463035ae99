/*
 * Decides which of four pages an analysis list shows and switches between them as the model
 * reports. analysisListState checks in order: a running analysis shows progress, an absent result
 * shows progress unless stopped, then an empty result shows nothing found. The constructor builds
 * the progress, stopped and nothing-found pages; a subclass builds its result page with
 * makeResultsPage and hands it to setResultsPage, and until then refresh does nothing. refresh
 * refills the result page only on entering the results state or after this list's own result
 * signal.
 */
#include "AnalysisList.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "AnalysisProgressView.h"
#include "EntryListView.h"
#include "ListHeader.h"
#include "Style.h"
#include "UnavailableContentView.h"
#include "model/AppModel.h"

namespace tidlow {

AnalysisListState analysisListState(bool running, std::optional<size_t> resultCount, bool stopped) {
    // Running wins over any result, so an older result of 5 sections still shows progress while a
    // new run goes on.
    if (running) return AnalysisListState::progress;
    // No result and no stop means the analysis has not reported yet, so progress rather than the
    // stopped view.
    if (!resultCount) return stopped ? AnalysisListState::stopped : AnalysisListState::progress;
    return *resultCount == 0 ? AnalysisListState::nothingFound : AnalysisListState::results;
}

AnalysisList::AnalysisList(AppModel& model, const Texts& texts, void (AppModel::*resultChanged)(), QWidget* parent)
    : QWidget(parent), model_(model) {
    pages_ = new QStackedLayout(this);
    progress_ = new AnalysisProgressView(model_, texts.progressTitle, this);
    pages_->addWidget(progress_);
    stopped_ = new UnavailableContentView(QStringLiteral("pause.circle"), texts.stoppedTitle, {}, this);
    connect(stopped_->addAction(tr("Start Again")), &QPushButton::clicked, this, [this] { startAgain(); });
    pages_->addWidget(stopped_);
    nothing_ = new UnavailableContentView(QStringLiteral("checkmark.circle"), texts.nothingTitle,
                                          texts.nothingDescription, this);
    pages_->addWidget(nothing_);

    // Cancel sets the flag in place and clears the progress, so the progress signal covers it too.
    connect(&model_, resultChanged, this, [this] { resultChanged_ = true; });
    for (auto signal : {&AppModel::isFindingSimilarChanged, &AppModel::isFindingClutterChanged,
                        &AppModel::similarSectionsChanged, &AppModel::clutterSectionsChanged,
                        &AppModel::analysisStopChanged, &AppModel::analysisProgressChanged})
        connect(&model_, signal, this, &AnalysisList::refresh);
}

AnalysisList::ResultsPage AnalysisList::makeResultsPage(const QString& explanation,
                                                       std::initializer_list<QPushButton*> buttons) {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new ListHeader(page);
    auto* label = new QLabel(explanation, bar);
    label->setTextFormat(Qt::PlainText);
    style::applyTextColour(label, style::colour(style::Colour::secondary, bar));
    label->setWordWrap(true);
    // A minimum width of 0 and an ignored horizontal policy let the label wrap and shrink so the
    // bar's buttons keep their room.
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(label, 1);
    for (QPushButton* button : buttons) bar->addWidget(button);
    auto* none = new QPushButton(tr("Select None"), bar);
    bar->addWidget(none);
    // Clears the model's whole selection, not only this list's entries.
    connect(none, &QPushButton::clicked, this, [this] { model_.setSelection({}); });
    column->addWidget(bar);
    auto* list = new EntryListView(model_, page);
    column->addWidget(list, 1);
    return {page, list};
}

void AnalysisList::setResultsPage(QWidget* page) {
    results_ = page;
    pages_->addWidget(page);
    refresh();
}

void AnalysisList::refresh() {
    // Signals that arrive before the subclass has added its result page are ignored.
    if (!results_) return;
    const AnalysisListState state = analysisListState(isRunning(), resultCount(), model_.analysisStop()->isStopped());
    // The result is refilled only when it changed; progress reports alone leave the list (and its open
    // sections and scroll position) as it is.
    const bool refill =
        state == AnalysisListState::results && (state_ != AnalysisListState::results || resultChanged_);
    // Cleared before showResults, so a result signal arriving afterwards triggers another refill.
    if (refill) resultChanged_ = false;
    state_ = state;
    switch (state) {
    case AnalysisListState::progress: pages_->setCurrentWidget(progress_); break;
    case AnalysisListState::stopped: pages_->setCurrentWidget(stopped_); break;
    case AnalysisListState::nothingFound: pages_->setCurrentWidget(nothing_); break;
    case AnalysisListState::results:
        if (refill) showResults();
        pages_->setCurrentWidget(results_);
        break;
    }
}

} // namespace tidlow
