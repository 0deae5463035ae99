// AppModel's clutter and look-alike analyses.
#include "model/AppModel.h"

namespace tidlow {

QCoro::Task<> AppModel::findClutter() { co_return; }

QCoro::Task<> AppModel::findSimilar() { co_return; }

void AppModel::cancelAnalysis() {
    analysisStop_->stop();
    setAnalysisProgress(std::nullopt);
}

} // namespace tidlow
