// Background work runs below the main thread's priority, so that the window gets a processor first while the
// workers keep every core busy; the main thread itself keeps its own. It runs apart from Qt's global pool,
// which Qt's painting waits on.
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QThreadPool>
#include <gtest/gtest.h>

#include "Parallel.h"
#include "platform/Background.h"
#include "support/ModelTestSupport.h"

namespace tidlow {
namespace {

int niceOfThisThread() {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

struct Nices {
    int worker = 0;
    int lowestInItsLoop = 19;  // of the threads of a parallel loop the worker starts
};

Nices measureOnWorker() {
    Nices nices{niceOfThisThread()};
    std::atomic<int> lowest{19};
    Parallel::forEach(64, [&](int64_t) {
        const int nice = niceOfThisThread();
        int seen = lowest.load();
        while (nice < seen && !lowest.compare_exchange_weak(seen, nice)) {
        }
    });
    nices.lowestInItsLoop = lowest.load();
    return nices;
}

TEST(BackgroundTest, WorkersRunNicerThanTheMainThreadWhichKeepsItsPriority) {
    const int mainBefore = niceOfThisThread();
    for (int round = 0; round < 3; ++round) {  // a thread lowered once is not lowered again
        const Nices nices = test::await(runInBackground(TaskPriority::userInitiated, &measureOnWorker));
        EXPECT_GT(nices.worker, mainBefore);
        EXPECT_LE(nices.worker, mainBefore + 5);
        EXPECT_EQ(nices.lowestInItsLoop, nices.worker);
    }
    EXPECT_EQ(niceOfThisThread(), mainBefore);
}

/// Holds a worker until `release` is called.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int held = 0;

    void holdUntilOpen() {
        std::unique_lock<std::mutex> locked(lock);
        ++held;
        changed.notify_all();
        changed.wait(locked, [this] { return open; });
    }
    void release() {
        const std::lock_guard<std::mutex> locked(lock);
        open = true;
        changed.notify_all();
    }
};

void holdWorker(Gate* gate) { gate->holdUntilOpen(); }

TEST(BackgroundTest, BusyWorkersLeaveQtsGlobalPoolFree) {
    // Qt's painting splits large fills across the global pool and waits for them: with every worker busy
    // for long, that pool must still run a task at once.
    Gate gate;
    const int workers = std::max(2, QThreadPool::globalInstance()->maxThreadCount());
    std::vector<QCoro::Task<>> held;
    for (int i = 0; i < workers; ++i) held.push_back(runInBackground(TaskPriority::userInitiated, &holdWorker, &gate));

    std::mutex lock;
    std::condition_variable changed;
    bool ran = false;
    QThreadPool::globalInstance()->start([&] {
        const std::lock_guard<std::mutex> locked(lock);
        ran = true;
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> locked(lock);
        // Bounded: a pool taken by the workers would run the task only after they are let go.
        changed.wait_for(locked, std::chrono::seconds(20), [&] { return ran; });
        EXPECT_TRUE(ran) << "a task of Qt's global pool waited for the background work";
    }
    gate.release();
    for (QCoro::Task<>& task : held) test::await(std::move(task));
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace
} // namespace tidlow
