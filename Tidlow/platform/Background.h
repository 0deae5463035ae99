#pragma once
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <QtConcurrent/qtconcurrenttask.h>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

namespace tidlow {

/// How urgent background work is: work the user waits for goes ahead of housekeeping in the pool's queue.
enum class TaskPriority { utility = 0, standard = 1, userInitiated = 2 };

/// Runs `work` on a thread of Qt's global pool and resumes the awaiting coroutine on its own thread with the
/// result. An exception thrown by `work` is thrown again at the `co_await`. The work must hold nothing of the
/// caller's but the plain values it was given.
template <typename Work>
auto runInBackground(TaskPriority priority, Work work) -> QCoro::Task<std::invoke_result_t<Work>> {
    using Result = std::invoke_result_t<Work>;
    // The result travels by pointer so that large lists are moved, never copied, between the threads.
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> value;
        std::exception_ptr error;
    };
    auto future = QtConcurrent::task([work = std::move(work)]() mutable {
                      auto outcome = std::make_shared<Outcome>();
                      try {
                          if constexpr (std::is_void_v<Result>) {
                              work();
                              outcome->value = true;
                          } else {
                              outcome->value = work();
                          }
                      } catch (...) {
                          outcome->error = std::current_exception();
                      }
                      return outcome;
                  })
                      .withPriority(static_cast<int>(priority))
                      .spawn();
    std::shared_ptr<Outcome> outcome = co_await future;
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<Result>) co_return std::move(*outcome->value);
}

} // namespace tidlow
