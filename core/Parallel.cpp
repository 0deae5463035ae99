#include "Parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace tidlow::Parallel {
namespace {
std::atomic<int> configuredWorkers{0};
}

void setWorkerCount(int count) { configuredWorkers = std::max(0, count); }

int workerCount() {
    const int configured = configuredWorkers.load();
    if (configured > 0) return configured;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void forEach(int64_t n, const std::function<void(int64_t)>& body) {
    if (n <= 0) return;
    const int64_t threads = std::min<int64_t>(workerCount(), n);
    // Indices are handed out one at a time from a shared counter, so a slow photo never holds up a whole
    // pre-assigned slice of the range.
    std::atomic<int64_t> next{0};
    auto work = [&] {
        for (int64_t i = next.fetch_add(1, std::memory_order_relaxed); i < n;
             i = next.fetch_add(1, std::memory_order_relaxed))
            body(i);
    };
    if (threads == 1) {
        work();
        return;
    }
    std::vector<std::jthread> pool;
    pool.reserve(static_cast<size_t>(threads - 1));
    for (int64_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();  // the calling thread is one of the workers
}

} // namespace tidlow::Parallel
