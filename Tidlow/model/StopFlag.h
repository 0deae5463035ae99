#pragma once
#include <mutex>

namespace tidlow {

/// The stop request of one analysis or scan, shared (through std::shared_ptr) between the main thread and the
/// background work that polls it. Once stopped it stays stopped; new work gets a new flag.
class StopFlag {
public:
    /// Sets `stopped`; safe from any thread.
    void stop() {
        std::lock_guard guard(lock);
        stopped = true;
    }
    /// Reads `stopped`; safe from any thread.
    bool isStopped() {
        std::lock_guard guard(lock);
        return stopped;
    }

    std::mutex lock;       ///< guards `stopped`; held only for one read or write
    bool stopped = false;  ///< false at creation, never cleared
};

} // namespace tidlow
