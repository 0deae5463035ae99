#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "WhatsAppLocation.h"

namespace tidlow {

/// What is scanned: a WhatsApp location on this computer, the Photos library, or a folder the user added.
/// Sources are equal when they are the same case with equal payloads.
class Source {
public:
    enum class Kind { mac, photos, folder };

    static Source mac(WhatsAppLocation location) { return Source(Kind::mac, location, {}); }
    static Source photos() { return Source(Kind::photos, WhatsAppLocation::whatsApp, {}); }
    /// A folder source. The folder is kept in its plain form, without a trailing separator, so that a folder
    /// given with one and the same folder restored from the settings are one source.
    static Source folder(const std::filesystem::path& folder);

    Kind kind() const { return kind_; }
    /// The WhatsApp location of a `mac` source; nothing for the others.
    std::optional<WhatsAppLocation> location() const;
    /// The folder of a `folder` source; nothing for the others.
    std::optional<std::filesystem::path> folder() const;

    /// "whatsApp", "business", "photos", or the folder's path.
    std::string id() const;
    /// The name shown for the source, and named in the scan's working text: the location's display name,
    /// "WhatsApp in Pictures", or the folder's last path component.
    std::string displayLabel() const;

    bool operator==(const Source& other) const;

private:
    Source(Kind kind, WhatsAppLocation location, std::filesystem::path folder)
        : kind_(kind), location_(location), folder_(std::move(folder)) {}
    Kind kind_;
    WhatsAppLocation location_;
    std::filesystem::path folder_;
};

/// The plain form of a folder location: its path without trailing separators ("/" stays "/").
std::filesystem::path plainFolder(const std::filesystem::path& folder);

} // namespace tidlow

template <>
struct std::hash<tidlow::Source> {
    size_t operator()(const tidlow::Source& source) const noexcept;
};
