#include "support/PoolTmpfsMount.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QThreadPool>

#include "support/TmpfsMount.h"
#include "platform/BackgroundPool.h"

namespace tidlow::test {

namespace {

/// Moves the calling thread into the mount namespace of `namespaceFile`; an empty text on success. A thread
/// shares its file-system attributes with the others of the process, which joining a namespace forbids, so
/// it takes its own copy first.
std::string joinMountNamespace(int namespaceFile) {
    if (::unshare(CLONE_FS) != 0) return std::string("unshare(CLONE_FS): ") + std::strerror(errno);
    if (::setns(namespaceFile, CLONE_NEWNS) != 0) return std::string("setns: ") + std::strerror(errno);
    return {};
}

/// Makes every thread the background pool may have join the namespace: as many tasks as it has threads, each held
/// until all have started, so no two share a thread. The first failure is returned.
std::string onEveryPoolThread(int namespaceFile) {
    QThreadPool* pool = &backgroundPool();
    const int threads = pool->maxThreadCount();
    std::mutex lock;
    std::condition_variable allStarted;
    int started = 0;
    std::string failure;
    for (int i = 0; i < threads; ++i) {
        pool->start([&] {
            const std::string result = joinMountNamespace(namespaceFile);
            std::unique_lock guard(lock);
            if (failure.empty()) failure = result;
            if (++started == threads) allStarted.notify_all();
            allStarted.wait(guard, [&] { return started == threads; });
        });
    }
    pool->waitForDone();
    return failure;
}

} // namespace

PoolTmpfsMount::PoolTmpfsMount(const std::filesystem::path& folder, long long sizeBytes, bool readOnly)
    : mount_(std::make_unique<TmpfsMount>(folder, sizeBytes)) {
    if (!mount_->mounted()) {
        reason_ = mount_->reason();
        return;
    }
    if (readOnly && ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        reason_ = std::string("cannot make the tmpfs read-only: ") + std::strerror(errno);
        return;
    }
    const int namespaceFile = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (namespaceFile < 0) {
        reason_ = std::string("cannot open the mount namespace: ") + std::strerror(errno);
        return;
    }
    if (const std::string failure = onEveryPoolThread(namespaceFile); !failure.empty())
        reason_ = "the pool threads cannot join the mount namespace: " + failure;
    ::close(namespaceFile);
}

PoolTmpfsMount::~PoolTmpfsMount() = default;

} // namespace tidlow::test
