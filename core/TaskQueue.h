#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tidlow {

/// Worker threads that run the tasks handed to them, first given first started, for as long as the queue
/// lives. Unlike `Parallel::forEach`, work can be added while it runs (a task may post more), and the owner
/// waits for the part it needs next while the rest goes on: a walk reads the folders ahead of it this way.
///
/// Workers are started as work comes, up to the number asked, so a short job makes few threads; where the system
/// gives none, the owner runs the tasks as it waits. Tasks must not throw. Tasks still queued when the queue is destroyed are dropped unrun; the ones running are waited for.
class TaskQueue {
public:
    /// Allows up to `threads` workers (at least one).
    explicit TaskQueue(int threads);
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    /// Queues a task; from any thread, tasks included.
    void post(std::function<void()> task);

    /// Returns once `done()` is true, running queued tasks on the calling thread meanwhile, so that a wait
    /// never leaves a core idle. `done` is asked again after every task that ends, under the queue's lock: it
    /// should be a quick look at an atomic or at state that finished tasks set.
    void runUntil(const std::function<bool()>& done);

private:
    /// Takes the next task; false when the queue stops.
    bool next(std::function<void()>& task);
    void work();

    const size_t maxWorkers_;
    std::mutex lock_;
    std::condition_variable changed_;  // a task was posted or ended, a worker started, or the queue stops
    std::deque<std::function<void()>> tasks_;
    size_t idle_ = 0;      // workers waiting for a task
    size_t starting_ = 0;  // workers being started outside the lock
    bool stopping_ = false;
    std::vector<std::jthread> workers_;
};

} // namespace tidlow
