#include "platform/BackgroundPool.h"

#include <future>

#include <QThreadPool>

namespace tidlow {

namespace {
Q_GLOBAL_STATIC(QThreadPool, pool)
} // namespace

QThreadPool& backgroundPool() { return *pool(); }

void makeAndKeepThreads(QThreadPool& pool) {
    pool.setExpiryTimeout(-1);
    // Holders take every thread that the pool can run at once, its idle ones first, so that the rest are made
    // now. A holder that would have to wait for a busy thread is not started (tryStart never queues), so none
    // waits for other work. They let go once all are taken.
    std::promise<void> taken;
    const std::shared_future<void> allTaken = taken.get_future().share();
    for (int started = 0; started < pool.maxThreadCount(); ++started)
        if (!pool.tryStart([allTaken] { allTaken.wait(); })) break;
    taken.set_value();
}

} // namespace tidlow
