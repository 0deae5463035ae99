/*
 * Swaps in a log sink that appends each line under a mutex, and puts the previous sink back on
 * destruction; lines() copies the collected lines under the same lock.
 */
#pragma once
#include <mutex>
#include <vector>

#include "Log.h"

namespace tidlow::test {

/// Collects the log lines written while it lives, from any thread.
class LogCapture {
public:
    LogCapture() {
        previous_ = setLogSink([this](const LogLine& line) {
            std::lock_guard guard(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { setLogSink(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const {
        std::lock_guard guard(mutex_);
        // A copy, so the caller can look through it while other threads keep logging.
        return lines_;
    }

private:
    LogSink previous_;
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
};

} // namespace tidlow::test
