#include "TaskQueue.h"

#include <algorithm>
#include <system_error>

namespace tidlow {

TaskQueue::TaskQueue(int threads) : maxWorkers_(static_cast<size_t>(std::max(1, threads))) {}

TaskQueue::~TaskQueue() {
    std::deque<std::function<void()>> dropped;
    std::vector<std::jthread> workers;
    {
        std::unique_lock guard(lock_);
        stopping_ = true;
        dropped.swap(tasks_);
        changed_.notify_all();
        changed_.wait(guard, [this] { return starting_ == 0; });  // a worker being started is joined too
        workers.swap(workers_);
    }
    changed_.notify_all();
    workers.clear();  // joins them; the dropped tasks go after, outside the lock (they may own resources)
}

void TaskQueue::post(std::function<void()> task) {
    bool start = false;
    {
        std::lock_guard guard(lock_);
        if (stopping_) return;
        tasks_.push_back(std::move(task));
        start = tasks_.size() > idle_ && workers_.size() + starting_ < maxWorkers_;
        starting_ += start ? 1 : 0;
    }
    changed_.notify_all();  // a worker, or an owner waiting in runUntil
    if (!start) return;
    std::jthread worker;
    try {
        worker = std::jthread([this] { work(); });  // made outside the lock: making a thread takes a while
    } catch (const std::system_error&) {
        // No thread to be had (the system's limit): the workers there are, or the owner, run the task.
    }
    std::lock_guard guard(lock_);
    if (worker.joinable()) workers_.push_back(std::move(worker));
    --starting_;
    changed_.notify_all();
}

bool TaskQueue::next(std::function<void()>& task) {
    std::unique_lock guard(lock_);
    ++idle_;
    changed_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
    --idle_;
    if (stopping_) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
    return true;
}

void TaskQueue::work() {
    std::function<void()> task;
    while (next(task)) {
        task();
        task = nullptr;  // what it holds goes before the waiters are told
        // Taking the lock orders the task's effects before a waiter's next look at `done`.
        { std::lock_guard guard(lock_); }
        changed_.notify_all();
    }
}

void TaskQueue::runUntil(const std::function<bool()>& done) {
    std::unique_lock guard(lock_);
    while (!done()) {
        if (tasks_.empty()) {
            changed_.wait(guard);
            continue;
        }
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        guard.unlock();
        task();
        task = nullptr;
        guard.lock();
    }
}

} // namespace tidlow
