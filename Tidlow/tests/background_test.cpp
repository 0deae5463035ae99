// Background work runs below the main thread's priority, so that the window gets a processor first while the
// workers keep every core busy; the main thread itself keeps its own.
#include <atomic>
#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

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

} // namespace
} // namespace tidlow
