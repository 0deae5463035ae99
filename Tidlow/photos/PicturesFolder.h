#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/stat.h>

#include "Date.h"
#include "photos/PhotoLibrary.h"

namespace tidlow {

/// The file-system side of the Pictures library: opening what lies inside the library folder without ever
/// following a symbolic link below it, and walking it into a listing of albums and assets.
namespace PicturesFolder {

/// An open file descriptor, closed with its owner.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

/// A path by which other libraries open exactly the file behind `fd` (its /proc/self/fd entry).
std::filesystem::path pathOf(int fd);

/// The library folder itself (a link to it is followed); an invalid descriptor when it cannot be opened.
Descriptor openRoot(const std::filesystem::path& root);

/// The folder at `relativePath` inside the library ("" for the library itself), each component opened
/// without following links; an invalid descriptor when any step fails.
Descriptor openFolder(int rootFd, std::string_view relativePath);

/// An asset's file as it is now: the folder it lies in, its name and its status.
struct AssetFile {
    Descriptor folder;
    std::string folderPath;  ///< inside the library, "" at its top
    std::string name;
    struct statx status {};
    Descriptor file;         ///< opened for reading
};

/// The file an asset identifier names, when it still is that file (a regular file, with that inode where the
/// identifier names one).
std::optional<AssetFile> openAsset(int rootFd, std::string_view localIdentifier);

/// The file `name` in the open folder, opened for reading with its status, when it still is a regular file,
/// with that inode when one is given.
Descriptor openAssetFile(int folderFd, const std::string& name, std::optional<uint64_t> inode,
                         struct statx& status);

/// The folder path inside the library and the name of an asset's file, as its identifier names them.
struct AssetName {
    std::string folderPath;  ///< "" at the library's top
    std::string name;
    std::optional<uint64_t> inode;  ///< nothing where the identifier is the path alone
};
std::optional<AssetName> assetName(std::string_view localIdentifier);

/// A regular file named `name` in the open folder, opened for reading without following a link.
Descriptor openRegularFile(int folderFd, const std::string& name);

/// The kind of media a file name's extension says; `unknown` for anything but photos and videos.
AssetMediaType mediaTypeOfName(std::string_view name);

/// The creation date of a file without EXIF: its birth time, unless its modification time is earlier (a
/// copy keeps the modification time and gets a new birth), else its modification time.
std::optional<Date> fileCreationDate(const struct statx& status);
/// Whether the file has more than one name (hard links).
bool hasOtherNames(const struct statx& status);

/// The asset `identifier` of the regular file `name` (a photo or video, as `media` says) in the open folder, with
/// this status, as a listing shows it: the file's own resource, then the Live Photo video `pairedVideo` beside
/// it when it has one.
PhotoAsset fileAsset(int folderFd, std::string identifier, const std::string& name, AssetMediaType media,
                     const struct statx& status, const std::optional<std::string>& pairedVideo);

/// The resource of a Live Photo's video `videoName` in the open folder, with its size and modification time
/// where they can be read.
AssetResource pairedVideoResource(int folderFd, const std::string& assetIdentifier, const std::string& videoName);

/// The name of the video that makes the photo named `photoName` a Live Photo, when one lies in the folder: a
/// regular file of its base name with a Live Photo extension, which belongs to the first photo of that base
/// name (by name) alone.
std::optional<std::string> pairedVideoName(int folderFd, std::string_view photoName);

/// When a file's content last changed, as a statx status gives it.
std::optional<Date> modificationDate(const struct statx& status);

/// The date a photo was taken, read from its open file; nothing when it does not say.
using TakenDate = std::function<std::optional<Date>(int fileFd)>;

/// Every album of the library and the assets the filter asks for, walked depth first in the byte order of
/// names, with each asset's creation date: the date `taken` reads from a photo, else its file's
/// (`fileCreationDate`). Hidden files and folders are left out, and so are the user's Trash and every volume's
/// trash wherever they lie (a trashed copy is no photo of the library, and could become the kept copy of its
/// duplicates); links are neither followed nor listed, and a folder that cannot be opened is passed over (how
/// many were is logged). Folders of any depth are walked, with few open. An asset's identifier has its inode
/// only where the folder's file system keeps inode numbers stable. A Live Photo's video (a regular file) is a
/// resource of one photo, the first of its base name, not an asset of its own. One file or folder reached by
/// several paths (hard links, a folder mounted twice) is listed or walked once. Files the filter does not ask
/// for are never looked at beyond their folder entry. Folders and files are read side by side on worker
/// threads, which call the filter's functions and `taken` several at once.
LibraryListing list(int rootFd, const ListingFilter& filter, const TakenDate& taken);

} // namespace PicturesFolder
} // namespace tidlow
