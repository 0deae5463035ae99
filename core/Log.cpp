#include "Log.h"

#include <cstdio>
#include <mutex>

#include <syslog.h>
#include <systemd/sd-journal.h>

namespace tidlow {
namespace {

// The sink shared by all threads, guarded by sinkMutex.
std::mutex sinkMutex;
LogSink currentSink;

int syslogPriority(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::error: return LOG_ERR;
    }
    // Reached only for a value outside the enumerators, which logs as info.
    return LOG_INFO;
}

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::error: return "error";
    }
    return "info";
}

} // namespace

void Logger::write(LogLevel level, const std::string& message) const {
    // The journal may be absent (a container, CI); sd_journal_send then fails quietly.
    sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=%i", syslogPriority(level),
                    "SYSLOG_IDENTIFIER=tidlow", "TIDLOW_SUBSYSTEM=%s", std::string(logSubsystem).c_str(),
                    "TIDLOW_CATEGORY=%s", category_.c_str(), nullptr);
    if (level != LogLevel::debug)
        std::fprintf(stderr, "%s[%s] %s: %s\n", std::string(logSubsystem).c_str(), category_.c_str(),
                     levelName(level), message.c_str());
    // The sink is copied under the lock and called after the lock is released. A sink that logs or
    // calls setLogSink therefore does not deadlock.
    LogSink sink;
    {
        std::lock_guard lock(sinkMutex);
        sink = currentSink;
    }
    if (sink) sink(LogLine{category_, level, message});
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex);
    // Returns the old sink so a caller can put it back. An empty function turns the sink off.
    return std::exchange(currentSink, std::move(sink));
}

} // namespace tidlow
