#pragma once
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <QCoro/QCoroTask>

namespace tidlow {

/// Runs a nested event loop until the task has finished, then returns its result or throws what it threw.
/// QCoro's own waitFor never returns when the task throws, which would turn a failure into a hang. Only for
/// programs whose main thread may wait (tests, benchmarks); the window's main thread never waits.
template <typename T>
T blockingWait(QCoro::Task<T>&& task) {
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        const auto guarded = [](QCoro::Task<T> running, std::exception_ptr& failure) -> QCoro::Task<> {
            try {
                co_await std::move(running);
            } catch (...) {
                failure = std::current_exception();
            }
        };
        QCoro::waitFor(guarded(std::move(task), failure));
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        const auto guarded = [](QCoro::Task<T> running, std::optional<T>& result,
                                std::exception_ptr& failure) -> QCoro::Task<> {
            try {
                result.emplace(co_await std::move(running));
            } catch (...) {
                failure = std::current_exception();
            }
        };
        QCoro::waitFor(guarded(std::move(task), result, failure));
        if (failure) std::rethrow_exception(failure);
        return std::move(*result);
    }
}

} // namespace tidlow
