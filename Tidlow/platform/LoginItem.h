#pragma once

namespace tidlow {

/// Whether this program starts when the user logs in. The state lives with the desktop, not in the program's
/// settings. Abstract so that a desktop without such a service can stand in. All calls on the main thread.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    /// Whether the program currently starts at login.
    virtual bool isEnabled() const = 0;
    /// Makes the program start at login. Throws std::system_error, whose code's message is the system's
    /// description, when the desktop does not take it.
    virtual void registerItem() = 0;
    /// Stops the program from starting at login; nothing to do when it does not. Throws as `registerItem`.
    virtual void unregisterItem() = 0;
};

} // namespace tidlow
