#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "WhatsAppLocation.h"
#include "support/TempDir.h"

namespace tidlow {
class SizeMonitor;
}

namespace tidlow::test {

/// A throwaway home folder with WhatsApp's folders laid out as WhatsApp lays them out, for the size monitor.
class MonitorHome {
public:
    const std::filesystem::path& path() const { return folder_.path(); }

    /// Puts a file of `bytes` bytes into a chat folder of the location's media folder.
    void addMedia(WhatsAppLocation location, const std::string& name, size_t bytes) const;
    /// WhatsApp's data folder of the location (its group container), above the media folder.
    std::filesystem::path dataFolder(WhatsAppLocation location) const;
    /// Takes every permission from the location's data folder: it exists but cannot be listed.
    void makePrivate(WhatsAppLocation location) const;

    /// A monitor over this home that posts to the session bus's notification service.
    std::unique_ptr<SizeMonitor> makeMonitor() const;

private:
    TempDir folder_;
};

} // namespace tidlow::test
