#pragma once
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "AnalysisList.h"
#include "model/AppModel.h"
#include "model/FreeInBackground.h"

namespace tidlow {

/// An analysis list over one of the model's analysis results, a list of `Section`s: its state follows the
/// model's flag and result for that analysis, "Start Again" starts it through the model, and the result it
/// shows is held (shared with the model, never copied) until it shows another.
template <typename Section>
class AnalysisResultList : public AnalysisList {
public:
    using Result = std::shared_ptr<const std::optional<std::vector<Section>>>;

    /// What the model offers for the analysis.
    struct Analysis {
        bool (AppModel::*isRunning)() const;
        const Result& (AppModel::*result)() const;
        QCoro::Task<> (AppModel::*start)();
        void (AppModel::*resultChanged)();  ///< the signal of this analysis's own result
    };

    /// The sections shown, in order (the row of a section is its position); none before the first result.
    const std::vector<Section>& sections() const {
        static const std::vector<Section> none;
        return shown_ && *shown_ ? **shown_ : none;
    }

protected:
    AnalysisResultList(AppModel& model, const Texts& texts, Analysis analysis, QWidget* parent)
        : AnalysisList(model, texts, analysis.resultChanged, parent), analysis_(analysis) {}

    /// Fills the result page with the sections shown; their entries live in `owner`.
    virtual void showSections(const std::vector<Section>& sections, const Result& owner) = 0;

private:
    bool isRunning() const final { return (model_.*analysis_.isRunning)(); }
    std::optional<size_t> resultCount() const final {
        const std::optional<std::vector<Section>>& result = *(model_.*analysis_.result)();
        return result ? std::optional<size_t>(result->size()) : std::nullopt;
    }
    // The task runs on by itself; the list follows the model's flags.
    void startAgain() final { (model_.*analysis_.start)(); }
    void showResults() final {
        freeInBackground(std::exchange(shown_, (model_.*analysis_.result)()));
        showSections(sections(), shown_);
    }

    const Analysis analysis_;
    Result shown_;
};

} // namespace tidlow
