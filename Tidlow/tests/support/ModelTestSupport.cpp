/*
 * Test helpers for the Qt model: waiting spins the Qt event loop under a one-minute limit, paths
 * come from Qt's home and generic data locations, and PhaseRecorder appends the model's current
 * phase on each phaseChanged signal until it is destroyed.
 */
#include "support/ModelTestSupport.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>

#include "model/AppModel.h"

namespace tidlow::test {

bool waitUntil(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 60'000); }

std::filesystem::path homeFolder() { return std::filesystem::path(QDir::homePath().toStdString()); }

std::filesystem::path historyFile() {
    return std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) /
           "Tidlow" / "history.json";
}

PhaseRecorder::PhaseRecorder(AppModel& model) {
    // The lambda holds references to the recorder and the model, so the model must outlive the
    // recorder.
    connection_ =
        QObject::connect(&model, &AppModel::phaseChanged, [this, &model] { phases_.push_back(model.phase()); });
}

// Disconnecting here keeps later signals from reaching a destroyed recorder.
PhaseRecorder::~PhaseRecorder() { QObject::disconnect(connection_); }

std::string describe(const Phase& phase) {
    switch (phase.kind()) {
    case Phase::Kind::working: return "working(" + phase.text() + ")";
    case Phase::Kind::failed: return "failed(" + phase.text() + ")";
    case Phase::Kind::idle: return "idle";
    case Phase::Kind::needsFullDiskAccess: return "needsFullDiskAccess";
    case Phase::Kind::ready: return "ready";
    }
    // Reached only for a value outside the listed kinds.
    return "?";
}

} // namespace tidlow::test
