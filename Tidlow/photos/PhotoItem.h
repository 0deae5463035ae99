#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Date.h"
#include "MediaKind.h"
#include "photos/AssetResource.h"

namespace tidlow {

/// One WhatsApp item of the Photos library: a plain value, identified by `localIdentifier`.
struct PhotoItem {
    std::string localIdentifier;  ///< the library's identifier of the asset: the key of the item everywhere
    std::string filename;         ///< the original file name of the asset's main resource
    int64_t size = 0;             ///< bytes of the main resource; 0 when the library reports nothing
    MediaKind kind = MediaKind::image;  ///< `video` for videos, `image` for everything else
    Date modified;                ///< the asset's creation date, or the distant past
    /// The asset's resources as the listing showed them: what a removal takes away (a Live Photo's video only
    /// when listed here), and what each must still be for the item to be removed or replaced. Empty for an
    /// item made without a listing.
    std::vector<AssetResource> resources = {};

    /// The tie-break of the duplicate finder's member order.
    const std::string& sortKey() const { return localIdentifier; }
    /// The name the duplicate finder orders extra copies of one date by, before the sort key.
    const std::string& name() const { return filename; }

    bool operator==(const PhotoItem&) const = default;
};

} // namespace tidlow

template <>
struct std::hash<tidlow::PhotoItem> {
    size_t operator()(const tidlow::PhotoItem& item) const noexcept;
};
