#pragma once
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <QFutureWatcher>
#include <QThreadPool>
#include <QCoro/QCoroTask>
#include <QtConcurrent/qtconcurrenttask.h>

#include "platform/BackgroundPool.h"
#include "platform/BackgroundThread.h"

namespace tidlow {

/// How urgent background work is: work the user waits for goes ahead of housekeeping in the pool's queue.
enum class TaskPriority { utility = 0, standard = 1, userInitiated = 2 };

namespace detail {

template <typename Result>
struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> value;
    std::exception_ptr error;
};

/// Waits for `future` and always resumes from the event loop, also when the work finished before the wait
/// began: the caller of `runInBackground` then never sees the work's continuation run inside its own call, so
/// what it does next behaves the same however fast the worker was.
template <typename Value>
class ResumeFromEventLoop {
public:
    explicit ResumeFromEventLoop(QFuture<Value> future) : future_(std::move(future)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        // The watcher reports a finished future through a posted event, never at once.
        auto* watcher = new QFutureWatcher<Value>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, [watcher, awaiting] {
            watcher->deleteLater();
            awaiting.resume();
        });
        watcher->setFuture(future_);
    }
    Value await_resume() const { return future_.result(); }

private:
    QFuture<Value> future_;
};

template <typename Result>
QCoro::Task<Result> awaitOutcome(QFuture<std::shared_ptr<Outcome<Result>>> future) {
    std::shared_ptr<Outcome<Result>> outcome =
        co_await ResumeFromEventLoop<std::shared_ptr<Outcome<Result>>>(std::move(future));
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<Result>) co_return std::move(*outcome->value);
}

} // namespace detail

/// Runs `work(args...)` on a thread of `pool` and resumes the awaiting coroutine on its own thread, from its
/// event loop, with the result. An exception thrown by the work is thrown again at the `co_await`. The
/// arguments are moved to the worker: hand it plain values, nothing of the caller's. A pool of one thread
/// runs its work in the order it was started, and the awaiting coroutines resume in that order.
///
/// `work` must hold no state (a function or a lambda without captures); pass what it needs as `args`. GCC 12
/// destroys a capturing lambda that is a temporary of a `co_await` expression twice, so the rule is checked
/// here rather than left to each caller.
template <typename Work, typename... Args>
QCoro::Task<std::invoke_result_t<Work, Args...>> runOnPool(QThreadPool& pool, TaskPriority priority, Work work,
                                                           Args... args) {
    static_assert(std::is_trivially_destructible_v<Work>,
                  "background work takes its data as arguments, not as lambda captures");
    using Result = std::invoke_result_t<Work, Args...>;
    // The result travels by pointer so that large lists are moved, never copied, between the threads.
    auto future = QtConcurrent::task([work, ... args = std::move(args)]() mutable {
                      runThisThreadInBackground();
                      auto outcome = std::make_shared<detail::Outcome<Result>>();
                      try {
                          if constexpr (std::is_void_v<Result>) {
                              std::invoke(work, std::move(args)...);
                              outcome->value = true;
                          } else {
                              outcome->value = std::invoke(work, std::move(args)...);
                          }
                      } catch (...) {
                          outcome->error = std::current_exception();
                      }
                      return outcome;
                  })
                      .onThreadPool(pool)
                      .withPriority(static_cast<int>(priority))
                      .spawn();
    return detail::awaitOutcome<Result>(std::move(future));
}

/// Runs `work(args...)` on a thread of `backgroundPool()`, as `runOnPool` does. Never Qt's global pool: Qt's
/// painting splits large fills across that one and waits for them.
template <typename Work, typename... Args>
QCoro::Task<std::invoke_result_t<Work, Args...>> runInBackground(TaskPriority priority, Work work, Args... args) {
    return runOnPool(backgroundPool(), priority, work, std::move(args)...);
}

} // namespace tidlow
