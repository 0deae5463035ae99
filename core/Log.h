#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tidlow {

/// Subsystem of every log line this program writes.
inline constexpr std::string_view logSubsystem = "app.tidlow.Tidlow";

enum class LogLevel { debug, info, error };

/// A value that is not written in the clear: it appears in the log as "<private>".
template <typename T>
struct Private {
    const T& value;
};
template <typename T>
Private<T> privately(const T& value) { return Private<T>{value}; }

struct LogLine {
    std::string category;
    LogLevel level;
    std::string message;
};

/// One category of the unified log. Lines go to the systemd journal and to standard error.
class Logger {
public:
    explicit Logger(std::string category) : category_(std::move(category)) {}

    template <typename... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::info, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::error, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::debug, fmt::format(format, std::forward<Args>(args)...));
    }

    const std::string& category() const { return category_; }
    void write(LogLevel level, const std::string& message) const;

private:
    std::string category_;
};

/// Tests watch the log through this: while a sink is set, every line is also handed to it.
/// Returns the previous sink.
using LogSink = std::function<void(const LogLine&)>;
LogSink setLogSink(LogSink sink);

} // namespace tidlow

template <typename T>
struct fmt::formatter<tidlow::Private<T>> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const tidlow::Private<T>&, Context& ctx) const {
        return fmt::formatter<std::string_view>::format("<private>", ctx);
    }
};
