#include "support/PoolFilePermissions.h"
#include "platform/BackgroundPool.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QThreadPool>

namespace tidlow::test {

namespace {

// Capabilities are a property of each thread, so they are set with the raw system calls on the thread itself.
bool setFileCapabilities(bool effective) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    const uint32_t bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    if (effective)
        data[0].effective |= bits & data[0].permitted;
    else
        data[0].effective &= ~bits;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Runs `step` once on every thread the background pool may have: as many tasks as the pool has threads, each
// held until all have started, so no two of them share a thread.
void onEveryPoolThread(bool effective) {
    QThreadPool* pool = &backgroundPool();
    const int threads = pool->maxThreadCount();
    std::mutex lock;
    std::condition_variable allStarted;
    int started = 0;
    for (int i = 0; i < threads; ++i) {
        pool->start([&] {
            setFileCapabilities(effective);
            std::unique_lock guard(lock);
            if (++started == threads) allStarted.notify_all();
            allStarted.wait(guard, [&] { return started == threads; });
        });
    }
    pool->waitForDone();
}

} // namespace

PoolFilePermissions::PoolFilePermissions() {
    if (!setFileCapabilities(false)) throw std::runtime_error("cannot drop the file capabilities");
    onEveryPoolThread(false);
}

PoolFilePermissions::~PoolFilePermissions() {
    onEveryPoolThread(true);
    setFileCapabilities(true);
}

} // namespace tidlow::test
