#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tidlow {

/// The identifiers of the Pictures library. An asset's names one file as it is now: its path inside the
/// library and its inode, so that a file put in its place (a compressed copy) has another. An album's is
/// its folder's path inside the library. Paths are written in printable ASCII (other bytes, "%" and "#"
/// percent-encoded), so that an identifier is valid text whatever bytes the file name holds.
namespace PicturesIdentifier {

std::string ofAsset(std::string_view relativePath, uint64_t inode);
std::string ofAlbum(std::string_view relativePath);

struct AssetPlace {
    std::string relativePath;
    uint64_t inode = 0;
};
/// The place an asset identifier names; nothing when it names none inside the library (an absolute path,
/// "." or ".." components, a hidden component, an empty component, or not our form).
std::optional<AssetPlace> assetPlace(std::string_view identifier);
/// The folder path an album identifier names, checked as for assets.
std::optional<std::string> albumPath(std::string_view identifier);

/// Whether a path inside the library may name something of it: relative, no empty, ".", ".." or hidden
/// component.
bool isLibraryPath(std::string_view relativePath);

} // namespace PicturesIdentifier
} // namespace tidlow
