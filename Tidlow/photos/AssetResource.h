#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "Date.h"

namespace tidlow {

/// What one resource of an asset holds. A Live Photo has its still photo and its paired video.
enum class ResourceType { photo, video, pairedVideo, other };

/// One stored piece of an asset's content.
struct AssetResource {
    std::string assetIdentifier;       ///< the asset it belongs to
    ResourceType type = ResourceType::other;
    std::string originalFilename;
    std::optional<int64_t> fileSize;   ///< absent when the library does not know it
    /// When its bytes last changed; absent when the library does not know it. With the size, what tells that
    /// a resource is still the one a listing showed.
    std::optional<Date> contentModified = std::nullopt;
    /// Its bytes are also another file's (a file with more than one name): replacing it frees nothing.
    bool hasOtherNames = false;
    bool operator==(const AssetResource&) const = default;
};

} // namespace tidlow
