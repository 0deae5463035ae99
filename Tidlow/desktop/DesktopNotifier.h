#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/Notifier.h"

namespace tidlow {

/// Notifications through the freedesktop.org notification service (org.freedesktop.Notifications on the
/// session bus), as application "Tidlow". The service numbers each notification it shows; the number it gave
/// for an identifier is passed back as `replaces_id` when that identifier is posted again, so the desktop
/// updates the shown notification in place. The program's icon and desktop entry go with each notification,
/// as the desktop shows them beside the text and groups the notifications by program.
class DesktopNotifier : public Notifier {
public:
    /// `applicationId` names the installed desktop entry ("<applicationId>.desktop") and the icon.
    explicit DesktopNotifier(std::string applicationId);

    QCoro::Task<std::optional<std::string>> post(Notification notification) override;

private:
    std::string applicationId_;
    std::map<std::string, uint32_t> shownIds_;
};

} // namespace tidlow
