// Waiting for a task from a program without a window (the tests, the benchmarks): a task that fails must come
// back as its error, not leave the waiter in its event loop for ever.
#include <ostream>
#include <stdexcept>
#include <string>

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/Background.h"
#include "support/ModelTestSupport.h"

namespace tidlow {
namespace {

int failInBackground() { throw std::runtime_error("unreadable"); }
int answerInBackground() { return 42; }

QCoro::Task<int> failingValue(bool afterResuming) {
    if (afterResuming) co_return co_await runInBackground(TaskPriority::standard, &failInBackground);
    throw std::runtime_error("unreadable");
}

QCoro::Task<> failingVoid(bool afterResuming) {
    if (afterResuming) co_await runInBackground(TaskPriority::standard, &failInBackground);
    throw std::runtime_error("unreadable");
}

/// Ends every event loop of the main thread after a while, so that a wait that never returns fails the test
/// instead of hanging the program.
class Watchdog {
public:
    Watchdog() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            fired_ = true;
            QCoreApplication::exit(1);
        });
        timer_.start(20'000);
    }
    bool fired() const { return fired_; }

private:
    QTimer timer_;
    bool fired_ = false;
};

struct FailureCase {
    const char* name;
    bool voidTask;
    bool afterResuming;  ///< the task throws after it has waited for background work
    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class BlockingWaitTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(BlockingWaitTest, FailureComesBackAsTheError) {
    const FailureCase& c = GetParam();
    Watchdog watchdog;
    std::string error;
    try {
        if (c.voidTask)
            test::await(failingVoid(c.afterResuming));
        else
            test::await(failingValue(c.afterResuming));
    } catch (const std::runtime_error& thrown) {
        error = thrown.what();
    }
    ASSERT_FALSE(watchdog.fired()) << "the wait did not return";
    EXPECT_EQ(error, "unreadable");
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockingWaitTest,
                         ::testing::Values(FailureCase{"ValueAtOnce", false, false},
                                           FailureCase{"ValueAfterBackgroundWork", false, true},
                                           FailureCase{"VoidAtOnce", true, false},
                                           FailureCase{"VoidAfterBackgroundWork", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BlockingWaitTest, ResultComesBack) {
    EXPECT_EQ(test::await(runInBackground(TaskPriority::standard, &answerInBackground)), 42);
}

} // namespace
} // namespace tidlow
