#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tidlow {

/// The identifiers of the Pictures library. An asset's names one file as it is now: its path inside the
/// library and its inode ("PATH#INODE"), so that a file put in its place (a compressed copy) has another.
/// Where the file system has no stable inode numbers (FAT, exFAT, some network mounts renumber a file when
/// the kernel drops it from its cache) it is the path alone ("PATH#"): an inode there would make the
/// identifier of an untouched file name nothing. An album's is its folder's path inside the library. Paths
/// are written in printable ASCII (other bytes, "%" and "#" percent-encoded), so that an identifier is valid
/// text whatever bytes the file name holds.
namespace PicturesIdentifier {

/// `inode` nothing: the path-only form, for a file system without stable inode numbers.
std::string ofAsset(std::string_view relativePath, std::optional<uint64_t> inode);
std::string ofAlbum(std::string_view relativePath);

/// Whether a file system of this type (`statfs`'s f_type) keeps a file's inode number for as long as the file
/// lives.
bool hasStableInodes(int64_t filesystemType);

struct AssetPlace {
    std::string relativePath;
    std::optional<uint64_t> inode;  ///< nothing for the path-only form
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
