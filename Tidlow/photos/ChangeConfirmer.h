#pragma once
#include <string>

#include <QCoro/QCoroTask>

namespace tidlow {

/// The question the photo library asks before it changes anything.
struct ChangeQuestion {
    std::string title;          ///< names what happens and the count, e.g. "Remove 3 items from your Pictures library?"
    std::string detail;         ///< where the originals go
    std::string confirmButton;  ///< the destructive button's text
    bool operator==(const ChangeQuestion&) const = default;
};

/// Shows the library's confirmation to the user. The application provides a dialog; tests answer themselves.
class ChangeConfirmer {
public:
    virtual ~ChangeConfirmer() = default;
    /// Called on the main thread; true when the user confirmed.
    virtual QCoro::Task<bool> confirm(ChangeQuestion question) = 0;
};

} // namespace tidlow
