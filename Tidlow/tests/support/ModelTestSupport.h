#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>

#include "model/Phase.h"
#include "platform/BlockingWait.h"

namespace tidlow {
class AppModel;
}

namespace tidlow::test {

/// Runs the event loop until `condition` holds; false when it still does not after a generous time, so that
/// a broken test fails instead of hanging.
bool waitUntil(const std::function<bool()>& condition);

/// Runs the event loop until the task has finished and returns its result, or throws what the task threw.
template <typename T>
T await(QCoro::Task<T>&& task) {
    return blockingWait(std::move(task));
}

/// The home folder of the test program (a temporary folder).
std::filesystem::path homeFolder();

/// The cleaning history's file, where the program keeps it in the test's home.
std::filesystem::path historyFile();

/// Every phase the model shows, in order, from the moment the recorder is made.
class PhaseRecorder {
public:
    explicit PhaseRecorder(AppModel& model);
    ~PhaseRecorder();
    const std::vector<Phase>& phases() const { return phases_; }

private:
    std::vector<Phase> phases_;
    QMetaObject::Connection connection_;
};

/// A text for a failing expectation.
std::string describe(const Phase& phase);

} // namespace tidlow::test
