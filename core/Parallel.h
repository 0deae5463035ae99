#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tidlow {

/// Runs work on a pool of worker threads.
namespace Parallel {

/// Calls `body(i)` for every index 0..n-1 on as many worker threads as the machine has cores (fewer when n is
/// smaller) and returns once every call has returned. The order of the indices is not defined. The body must
/// not throw; to stop early it tests a stop request itself and returns. Blocks the calling thread: the
/// application calls it from a background task, never from the main thread.
void forEach(int64_t n, const std::function<void(int64_t)>& body);

/// The number of worker threads `forEach` uses; 0 means one per core. Benchmarks set it to measure speed-up.
void setWorkerCount(int count);
int workerCount();

} // namespace Parallel

/// A lock-guarded map of results keyed by text, filled from worker threads.
template <typename Value>
class Collector {
public:
    explicit Collector(std::map<std::string, Value> seed = {}) : storage_(std::move(seed)) {}
    /// Stores `value` under `key`, replacing a value already there.
    void set(const std::string& key, Value value) {
        std::lock_guard guard(lock_);
        storage_[key] = std::move(value);
    }
    /// A copy of the whole map.
    std::map<std::string, Value> values() const {
        std::lock_guard guard(lock_);
        return storage_;
    }
    /// Moves the map out; the collector is empty afterwards.
    std::map<std::string, Value> take() {
        std::lock_guard guard(lock_);
        return std::move(storage_);
    }

private:
    mutable std::mutex lock_;
    std::map<std::string, Value> storage_;
};

/// A lock-guarded count.
class Counter {
public:
    explicit Counter(int64_t start = 0) : count_(start) {}
    /// Adds 1 and returns the new count.
    int64_t increment() {
        std::lock_guard guard(lock_);
        return ++count_;
    }
    int64_t value() const {
        std::lock_guard guard(lock_);
        return count_;
    }

private:
    mutable std::mutex lock_;
    int64_t count_;
};

} // namespace tidlow
