/*
 * Builds WhatsApp's folder layout inside a temporary home for size-monitor tests, deriving every
 * path from mediaFolder applied to that home.
 */
#include "support/MonitorHome.h"

#include "desktop/DesktopNotifier.h"
#include "model/SizeMonitor.h"
#include "platform/ApplicationId.h"

namespace tidlow::test {

namespace fs = std::filesystem;

void MonitorHome::addMedia(WhatsAppLocation location, const std::string& name, size_t bytes) const {
    // The media folder is turned into a path relative to the home before writing, and the file
    // holds `bytes` copies of 'x', so 0 gives an empty file.
    folder_.write(mediaFolder(location, path()).lexically_relative(path()) / "chat" / name, std::string(bytes, 'x'));
}

fs::path MonitorHome::dataFolder(WhatsAppLocation location) const {
    // The data folder sits two levels above the media folder.
    return mediaFolder(location, path()).parent_path().parent_path();
}

void MonitorHome::makePrivate(WhatsAppLocation location) const {
    fs::create_directories(dataFolder(location));
    fs::permissions(dataFolder(location), fs::perms::none);
}

std::unique_ptr<SizeMonitor> MonitorHome::makeMonitor() const {
    return std::make_unique<SizeMonitor>(path(), std::make_unique<DesktopNotifier>(applicationId));
}

} // namespace tidlow::test
