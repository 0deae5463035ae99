#include "platform/BackgroundPool.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QThreadPool>

namespace tidlow {

namespace {
Q_GLOBAL_STATIC(QThreadPool, pool)

/// The holders of `makeAndKeepThreads` meet here.
struct Gathering {
    std::mutex lock;
    std::condition_variable arrived;
    int count = 0;
};
} // namespace

QThreadPool& backgroundPool() { return *pool(); }

void makeAndKeepThreads(QThreadPool& pool) {
    pool.setExpiryTimeout(-1);
    const int missing = pool.maxThreadCount() - pool.activeThreadCount();
    if (missing <= 0) return;
    // Each holder keeps its thread until every holder runs, so that each needs a thread of its own: an idle one
    // or a new one. The wait is bounded, so that a holder queued behind long work holds up nobody for long.
    auto gathering = std::make_shared<Gathering>();
    for (int i = 0; i < missing; ++i)
        pool.start([gathering, missing] {
            std::unique_lock<std::mutex> hold(gathering->lock);
            ++gathering->count;
            gathering->arrived.notify_all();
            gathering->arrived.wait_for(hold, std::chrono::seconds(2), [&] { return gathering->count >= missing; });
        });
}

} // namespace tidlow
