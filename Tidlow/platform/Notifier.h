#pragma once
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

namespace tidlow {

/// A notification shown to the user at once: no sound, no badge, no actions.
struct Notification {
    /// Names the notification: posting another one with the same identifier replaces it instead of adding one.
    std::string identifier;
    std::string title;
    std::string body;
};

/// The desktop's notification service. Posting asks for no permission: the desktop shows what it is given.
/// Abstract so that a desktop without the service can stand in. All calls on the main thread.
class Notifier {
public:
    virtual ~Notifier() = default;

    /// Posts the notification, replacing the one posted earlier under the same identifier. Resolves to nothing
    /// when the service took it, else to the service's (or the bus's) description of the failure. Never throws.
    virtual QCoro::Task<std::optional<std::string>> post(Notification notification) = 0;
};

} // namespace tidlow
