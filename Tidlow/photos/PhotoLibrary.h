#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "ByteSource.h"
#include "Date.h"
#include "photos/AssetResource.h"
#include "platform/Picture.h"

namespace tidlow {

/// What an asset of the photo library shows.
enum class AssetMediaType { unknown, image, video, audio };

/// Where a photo was taken.
struct PhotoPlace {
    double latitude = 0;
    double longitude = 0;
    std::optional<double> altitude;  ///< metres above sea level
    bool operator==(const PhotoPlace&) const = default;
};

/// The favourite mark of an asset as the library keeps it: the named marks that desktop tools set (ratings,
/// tags), by name. Empty when the asset has none. Copied whole when an asset is replaced.
using FavoriteMark = std::map<std::string, std::string>;

/// One asset of the library: what a listing or a fetch by identifier knows without reading its content.
struct PhotoAsset {
    std::string localIdentifier;
    AssetMediaType mediaType = AssetMediaType::unknown;
    bool isLivePhoto = false;                 ///< its media subtypes hold the Live Photo subtype
    std::vector<AssetResource> resources;     ///< in the library's order; may be empty
    bool operator==(const PhotoAsset&) const = default;
};

/// Who may read and change an asset's file, where the library keeps its assets as files.
struct FileAccess {
    unsigned permissions = 0;  ///< the permission bits
    unsigned group = 0;        ///< the group's id
    bool operator==(const FileAccess&) const = default;
};

/// What a replacement copies from an asset, read from its content and its marks.
struct AssetDetails {
    std::optional<Date> creationDate;
    std::optional<PhotoPlace> location;
    FavoriteMark favorite;
    /// When its content last changed, where the library keeps that apart from the creation date.
    std::optional<Date> contentModified;
    /// Its file's access, so that a replacement is open to the same readers.
    std::optional<FileAccess> access;
    int64_t pixelWidth = 0;   ///< upright, 0 when unknown (videos)
    int64_t pixelHeight = 0;
    bool operator==(const AssetDetails&) const = default;
};

/// A user album.
struct PhotoAlbum {
    std::string localIdentifier;
    std::optional<std::string> localizedTitle;
    bool canAddContent = true;  ///< the album accepts added assets
    bool operator==(const PhotoAlbum&) const = default;
};

/// Everything one fetch of the library sees: every asset once, in the library's order, with its creation
/// date, and every album with the positions in `assets` of the assets it holds, in the album's order.
struct LibraryListing {
    struct Album {
        PhotoAlbum album;
        std::vector<size_t> members;
    };
    std::vector<PhotoAsset> assets;
    /// Of each asset, by position: when the photo was taken, else when its file was made; nothing when the
    /// library cannot tell. A listing reads thousands at once, side by side where it can.
    std::vector<std::optional<Date>> creationDates;
    std::vector<Album> albums;
};

/// What a listing is asked for: every asset of the albums whose title `wholeAlbum` accepts, and the other
/// assets whose file name `fileName` accepts. A library may list more, since the caller checks again, but
/// need not look at the rest (in a large library most assets are neither). Both may be called from several
/// threads at once.
struct ListingFilter {
    std::function<bool(const std::string& albumTitle)> wholeAlbum;
    std::function<bool(std::string_view fileName)> fileName;
};

/// Pulls a resource's bytes, chunk by chunk, from its start.
using ResourceReader = ByteSource;

/// How a rendered image fills the asked square.
enum class ContentMode {
    aspectFit,   ///< the whole picture, its longer side at most the side
    aspectFill,  ///< the picture covers the square (a photo is cut to it; a video frame fits twice the side)
};

/// A new asset made in a change, from a file the change moves into the library.
struct AssetCreation {
    std::filesystem::path file;
    std::string originalFilename;
    ResourceType type = ResourceType::photo;
    std::optional<Date> creationDate;
    std::optional<PhotoPlace> location;
    FavoriteMark favorite;
    std::optional<Date> contentModified;
    std::optional<FileAccess> access;
    std::vector<PhotoAlbum> albums;  ///< the albums the new asset is added to
    /// The identifier of the deleted asset whose place it takes; it is made only when that asset goes.
    /// Empty: it replaces nothing.
    std::string replaces = {};
};

/// One change of the library: what it creates and what it deletes, carried out together.
///
/// A deletion names an asset as a listing showed it: only the resources it lists go (a video put beside a
/// photo since stays), and only while each of them is still what the listing showed (the same file, at the
/// size and modification time listed, where given). An asset that is not stays where it is.
struct LibraryChange {
    std::vector<AssetCreation> creations;
    std::vector<PhotoAsset> deletions;
    /// For a deletion that removes an extra copy (by its identifier): the copies of the same content that stay
    /// in its place, as listed. It goes only while one of them is still as listed, so that the last copy of a
    /// content never goes as an extra.
    std::map<std::string, std::vector<PhotoAsset>> keptBeside = {};
};

/// How a change ended. A failure usually carries the library's error; it may also come without one.
struct ChangeOutcome {
    bool succeeded = false;
    std::exception_ptr error;
    /// Of a change that succeeded: the identifiers of the deletions left in place, since they (or the copies
    /// kept beside them) were no longer as listed when the change was made, and of their replacements none
    /// was made.
    std::set<std::string> leftInPlace = {};
};

/// The photo library as the Photos source uses it: albums and assets with identifiers, their resources and
/// their data, rendered images, and changes that the library confirms with the user before making them.
///
/// Everything but `performChanges` is synchronous, may block on the disk, and is called from background
/// threads, several at once; `performChanges` starts on the main thread.
class PhotoLibrary {
public:
    enum class Authorization { notDetermined, restricted, denied, limited, authorized };

    virtual ~PhotoLibrary() = default;

    /// Asks for read-write access and returns the answer.
    virtual Authorization requestAuthorization() = 0;
    /// Every user album and the assets the filter asks for, each with the albums' members among them.
    virtual LibraryListing list(const ListingFilter& filter) const = 0;
    /// The assets that still have these identifiers, in the order asked; gone identifiers are left out.
    virtual std::vector<PhotoAsset> assets(const std::vector<std::string>& localIdentifiers) const = 0;
    /// What a replacement copies and what the clutter measure needs of the asset.
    virtual AssetDetails details(const PhotoAsset& asset) const = 0;
    /// The albums that hold the asset.
    virtual std::vector<PhotoAlbum> albumsContaining(const PhotoAsset& asset) const = 0;
    /// The resource's bytes; throws std::system_error (or another std::exception) when they cannot be read,
    /// also when they are not on this computer and `networkAllowed` is false.
    virtual std::unique_ptr<ResourceReader> openResource(const AssetResource& resource,
                                                         bool networkAllowed) const = 0;
    /// Writes the resource's bytes into a new file at `file`; never replaces a file there. Throws on failure,
    /// leaving nothing at `file`.
    virtual void writeResource(const AssetResource& resource, const std::filesystem::path& file,
                               bool networkAllowed) const = 0;
    /// A picture of the asset rendered for a `side` × `side` square, upright; nothing when none can be made.
    virtual std::optional<Picture> image(const PhotoAsset& asset, int side, ContentMode mode,
                                         bool networkAllowed) const = 0;
    /// Asks the user to confirm the change, then makes all of it or none of it; the deletions that are no
    /// longer as listed when it is made (after the confirmation) are left out of it. Never throws: the
    /// outcome says how it ended (a declined confirmation fails with the library's error).
    virtual QCoro::Task<ChangeOutcome> performChanges(LibraryChange change) = 0;
};

} // namespace tidlow
