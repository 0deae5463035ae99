#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Notifier.h"

namespace tidlow {

/// Notifications through the freedesktop.org notification service (org.freedesktop.Notifications on the
/// session bus), as application "Tidlow". The service numbers each notification it shows; the number it gave
/// for an identifier is passed back as `replaces_id` when that identifier is posted again, so the desktop
/// updates the shown notification in place.
class DesktopNotifier : public Notifier {
public:
    QCoro::Task<std::optional<std::string>> post(Notification notification) override;

private:
    std::map<std::string, uint32_t> shownIds_;
};

} // namespace tidlow
