#pragma once
#include <string>

namespace tidlow {

/// The state of the current step, which decides what the main window shows.
class Phase {
public:
    enum class Kind {
        working,              ///< a scan or an action runs; `text` says what is being done
        failed,               ///< the last scan or action failed; `text` is the message shown
        idle,                 ///< nothing has run yet
        needsFullDiskAccess,  ///< the last scan was refused a folder the system keeps private
        ready,                ///< results are shown
    };

    static Phase working(std::string text) { return Phase(Kind::working, std::move(text)); }
    static Phase failed(std::string text) { return Phase(Kind::failed, std::move(text)); }
    static Phase idle() { return Phase(Kind::idle, {}); }
    static Phase needsFullDiskAccess() { return Phase(Kind::needsFullDiskAccess, {}); }
    static Phase ready() { return Phase(Kind::ready, {}); }

    Kind kind() const { return kind_; }
    /// The text of `working` and `failed`; empty for the other cases.
    const std::string& text() const { return text_; }
    bool isWorking() const { return kind_ == Kind::working; }

    /// The same case and, for `working` and `failed`, the same text.
    bool operator==(const Phase&) const = default;

private:
    Phase(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

} // namespace tidlow
