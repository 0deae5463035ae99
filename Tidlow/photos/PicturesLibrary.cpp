/*
 * Serves the PhotoLibrary interface from a folder tree by reopening the library root for every
 * request and resolving each asset identifier through PicturesFolder::openAsset, so every answer
 * reflects the file as it is at that moment, and a file that changed since it was listed counts as
 * gone. Reads go through the descriptor that was checked, handed to other libraries as its
 * /proc/self/fd path, rather than through a path name. A change is first put to the user through
 * the confirmer as a question built from it, then applied by PicturesChange on a background
 * thread.
 */
#include "photos/PicturesLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>

#include "platform/DirectoryEnumerator.h"
#include "platform/FileReader.h"
#include "platform/FileTransfer.h"
#include "platform/ImageIO.h"
#include "platform/VideoFrame.h"
#include "photos/PhotoMetadata.h"
#include "photos/PicturesChange.h"
#include "photos/PicturesFolder.h"
#include "photos/PicturesIdentifier.h"
#include "platform/Background.h"

namespace tidlow {

namespace fs = std::filesystem;
using PicturesFolder::AssetFile;
using PicturesFolder::Descriptor;

namespace {

/// An asset file's bytes from its start, read through the descriptor that was checked to be that file.
class FileResourceReader : public ResourceReader {
public:
    // file_ is declared before reader_, so it is initialized first and the path reader_ opens is
    // that of the descriptor already moved in; reader_ is also destroyed before the descriptor
    // closes.
    explicit FileResourceReader(Descriptor file) : file_(std::move(file)), reader_(PicturesFolder::pathOf(file_.get())) {}
    size_t read(std::span<std::byte> buffer) override { return reader_.read(buffer); }

private:
    Descriptor file_;
    FileReader reader_;
};

// Every failure to find a resource is reported as this same ENOENT error.
std::system_error gone() { return std::system_error(ENOENT, std::generic_category(), "no such asset"); }

/// The asset behind an open file, as a listing would show it.
PhotoAsset assetOf(const std::string& identifier, const AssetFile& file) {
    return PicturesFolder::fileAsset(file.folder.get(), identifier, file.name,
                                     PicturesFolder::mediaTypeOfName(file.name), file.status,
                                     PicturesFolder::pairedVideoName(file.folder.get(), file.name));
}

/// The open file of a resource: the asset's own file, or a Live Photo's video beside it.
Descriptor openResourceFile(const fs::path& root, const AssetResource& resource) {
    // A new root descriptor per call; the asset's folder and file are opened again and rechecked
    // against the identifier.
    const Descriptor rootFd = PicturesFolder::openRoot(root);
    if (!rootFd) throw gone();
    std::optional<AssetFile> asset = PicturesFolder::openAsset(rootFd.get(), resource.assetIdentifier);
    if (!asset) throw gone();
    // The asset's own file matches by name alone; a paired video is opened only while
    // pairedVideoName still picks that same video for this photo, and any other name is refused.
    if (resource.originalFilename == asset->name) return std::move(asset->file);
    if (resource.type == ResourceType::pairedVideo &&
        PicturesFolder::pairedVideoName(asset->folder.get(), asset->name) == resource.originalFilename) {
        Descriptor video = PicturesFolder::openRegularFile(asset->folder.get(), resource.originalFilename);
        if (video) return video;
    }
    throw gone();
}

QString localized(const char* text) { return QCoreApplication::translate("PicturesLibrary", text); }

ChangeQuestion questionFor(const LibraryChange& change) {
    // Creations take precedence: a change holding both creations and deletions is asked about as a
    // replacement, counting only its creations.
    if (!change.creations.empty()) {
        const auto count = static_cast<int>(change.creations.size());
        return {(count == 1 ? localized("Replace 1 item in your Pictures library with a smaller copy?")
                            : localized("Replace %1 items in your Pictures library with smaller copies?").arg(count))
                    .toStdString(),
                localized("The originals go to the Trash, from where you can restore them.").toStdString(),
                localized("Replace").toStdString()};
    }
    const auto count = static_cast<int>(change.deletions.size());
    return {(count == 1 ? localized("Remove 1 item from your Pictures library?")
                        : localized("Remove %1 items from your Pictures library?").arg(count))
                .toStdString(),
            localized("Removed items go to the Trash, from where you can restore them.").toStdString(),
            localized("Remove").toStdString()};
}

} // namespace

PicturesLibrary::PicturesLibrary(fs::path root, std::shared_ptr<ChangeConfirmer> confirmer)
    : root_(std::move(root)), confirmer_(std::move(confirmer)) {}

PhotoLibrary::Authorization PicturesLibrary::requestAuthorization() {
    std::error_code error;
    const fs::file_status status = fs::status(root_, error);
    // Any other result of fs::status, its error ignored, falls through to the listing test.
    if (status.type() == fs::file_type::not_found) return Authorization::authorized;  // an empty library
    return DirectoryEnumerator::canList(root_) ? Authorization::authorized : Authorization::denied;
}

LibraryListing PicturesLibrary::list(const ListingFilter& filter) const {
    const Descriptor root = PicturesFolder::openRoot(root_);
    if (!root) return {};
    // The root descriptor stays open until the listing returns; the lambda keeps no state, since
    // worker threads call it several at once.
    return PicturesFolder::list(root.get(), filter, [](int fd) { return PhotoMetadata::readExif(fd).taken; });
}

std::vector<PhotoAsset> PicturesLibrary::assets(const std::vector<std::string>& localIdentifiers) const {
    std::vector<PhotoAsset> found;
    const Descriptor root = PicturesFolder::openRoot(root_);
    if (!root) return found;
    // Identifiers that no longer open are dropped without error, so the result may be shorter than
    // the request; found assets keep the request's order.
    for (const std::string& identifier : localIdentifiers)
        if (const std::optional<AssetFile> file = PicturesFolder::openAsset(root.get(), identifier))
            found.push_back(assetOf(identifier, *file));
    return found;
}

AssetDetails PicturesLibrary::details(const PhotoAsset& asset) const {
    AssetDetails details;
    const Descriptor root = PicturesFolder::openRoot(root_);
    if (!root) return details;
    const std::optional<AssetFile> file = PicturesFolder::openAsset(root.get(), asset.localIdentifier);
    if (!file) return details;
    const fs::path path = PicturesFolder::pathOf(file->file.get());
    if (asset.mediaType == AssetMediaType::image) {
        PhotoMetadata::Exif exif = PhotoMetadata::readExif(file->file.get());
        details.creationDate = exif.taken;
        details.location = exif.place;
        if (const auto properties = ImageIO::properties(path)) {
            details.pixelWidth = properties->pixelWidth.value_or(0);
            details.pixelHeight = properties->pixelHeight.value_or(0);
            if (properties->orientation && *properties->orientation >= 5)  // turned a quarter: upright is swapped
                std::swap(details.pixelWidth, details.pixelHeight);
        }
    }
    // Videos, and photos whose EXIF gives no date, fall back to the file's dates.
    if (!details.creationDate) details.creationDate = PicturesFolder::fileCreationDate(file->status);
    details.favorite = PhotoMetadata::readMarks(file->file.get());
    details.contentModified = PicturesFolder::modificationDate(file->status);
    // Access is given only when statx filled in both mode and group; the mask 07777 keeps the
    // permission, setuid, setgid and sticky bits and drops the file type.
    if ((file->status.stx_mask & STATX_MODE) && (file->status.stx_mask & STATX_GID))
        details.access = FileAccess{file->status.stx_mode & 07777u, file->status.stx_gid};
    return details;
}

std::vector<PhotoAlbum> PicturesLibrary::albumsContaining(const PhotoAsset& asset) const {
    std::vector<PhotoAlbum> albums;
    const auto place = PicturesIdentifier::assetPlace(asset.localIdentifier);
    if (!place) return albums;
    const Descriptor root = PicturesFolder::openRoot(root_);
    if (!root) return albums;
    // Each slash ends one enclosing folder: "A/B/c.jpg" yields albums "A" and "A/B", named "A" and
    // "B" (for "A", rfind gives npos and npos + 1 is 0); an asset at the library's top has none.
    for (size_t slash = place->relativePath.find('/'); slash != std::string::npos;
         slash = place->relativePath.find('/', slash + 1)) {
        const std::string folder = place->relativePath.substr(0, slash);
        const Descriptor fd = PicturesFolder::openFolder(root.get(), folder);
        // A folder that cannot be opened ends the walk, since every deeper folder lies inside it.
        if (!fd) break;
        // The album counts as writable when the effective user may write to the folder itself.
        albums.push_back({PicturesIdentifier::ofAlbum(folder), folder.substr(folder.rfind('/') + 1),
                          ::faccessat(fd.get(), ".", W_OK, AT_EACCESS) == 0});
    }
    return albums;
}

// The network flag is ignored: every resource is a local file.
std::unique_ptr<ResourceReader> PicturesLibrary::openResource(const AssetResource& resource, bool) const {
    return std::make_unique<FileResourceReader>(openResourceFile(root_, resource));
}

void PicturesLibrary::writeResource(const AssetResource& resource, const fs::path& file, bool) const {
    const Descriptor source = openResourceFile(root_, resource);
    FileTransfer::copyWithoutReplacing(source.get(), file);
}

std::optional<Picture> PicturesLibrary::image(const PhotoAsset& asset, int side, ContentMode mode, bool) const {
    if (side < 1) return std::nullopt;
    const Descriptor root = PicturesFolder::openRoot(root_);
    if (!root) return std::nullopt;
    const std::optional<AssetFile> file = PicturesFolder::openAsset(root.get(), asset.localIdentifier);
    if (!file) return std::nullopt;
    const fs::path path = PicturesFolder::pathOf(file->file.get());
    if (asset.mediaType == AssetMediaType::video)
        return VideoFrame::thumbnail(path, mode == ContentMode::aspectFit ? side : 2 * side);
    return mode == ContentMode::aspectFit ? ImageIO::thumbnail(path, side) : ImageIO::squareThumbnail(path, side);
}

QCoro::Task<ChangeOutcome> PicturesLibrary::performChanges(LibraryChange change) {
    // An empty change succeeds without asking the user.
    if (change.creations.empty() && change.deletions.empty()) co_return ChangeOutcome{true, nullptr};
    // Named and moved in: GCC 12 may destroy a temporary of a co_await expression twice.
    ChangeQuestion question = questionFor(change);
    // Without a confirmer the change counts as unconfirmed and nothing is applied.
    const bool confirmed = confirmer_ && co_await confirmer_->confirm(std::move(question));
    if (!confirmed)
        co_return ChangeOutcome{false, std::make_exception_ptr(PhotoLibraryError(
                                           localized("The change was not confirmed, so nothing in your Pictures "
                                                     "library changed.")
                                               .toStdString()))};
    // The root and the change are moved into the background task, which runs at user-initiated
    // priority and whose outcome is returned as it is.
    co_return co_await runInBackground(TaskPriority::userInitiated, &PicturesChange::apply, root_, std::move(change));
}

} // namespace tidlow
