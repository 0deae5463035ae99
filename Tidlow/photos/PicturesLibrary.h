#pragma once
#include <filesystem>
#include <memory>

#include "photos/ChangeConfirmer.h"
#include "photos/PhotoLibrary.h"

namespace tidlow {

/// The user's Pictures folder as the photo library. Assets are the photo and video files anywhere inside it
/// (hidden files and folders left out, links never followed), albums are its folders, each holding the assets
/// anywhere below it. An asset's one resource is its file (a Live Photo's video beside it is a second one).
/// Creation date: EXIF date taken, else the file's dates; place: EXIF GPS; favourite mark: the file's "user."
/// extended attributes. Access is granted while the folder can be listed, and a missing folder is an empty
/// library. A change is confirmed through the confirmer first; removed and replaced files go to the Trash,
/// each only while it is still as listed when the change is made (after the confirmation).
class PicturesLibrary : public PhotoLibrary {
public:
    PicturesLibrary(std::filesystem::path root, std::shared_ptr<ChangeConfirmer> confirmer);

    const std::filesystem::path& root() const { return root_; }

    Authorization requestAuthorization() override;
    LibraryListing list(const ListingFilter& filter) const override;
    std::vector<PhotoAsset> assets(const std::vector<std::string>& localIdentifiers) const override;
    AssetDetails details(const PhotoAsset& asset) const override;
    std::vector<PhotoAlbum> albumsContaining(const PhotoAsset& asset) const override;
    std::unique_ptr<ResourceReader> openResource(const AssetResource& resource, bool networkAllowed) const override;
    void writeResource(const AssetResource& resource, const std::filesystem::path& file,
                       bool networkAllowed) const override;
    std::optional<Picture> image(const PhotoAsset& asset, int side, ContentMode mode,
                                 bool networkAllowed) const override;
    QCoro::Task<ChangeOutcome> performChanges(LibraryChange change) override;

private:
    std::filesystem::path root_;
    std::shared_ptr<ChangeConfirmer> confirmer_;
};

/// An error of the Pictures library, with the text the user sees.
class PhotoLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace tidlow
