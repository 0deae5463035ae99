#pragma once
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "photos/PhotoLibrary.h"

namespace tidlow::test {

/// A photo library held in memory, for what a real folder cannot show: resources that cannot be read and
/// changes that fail without an error. Each asset has one resource named like the asset, holding `bytes`.
class ScriptedPhotoLibrary : public PhotoLibrary {
public:
    struct Item {
        PhotoAsset asset;
        std::string bytes;
        bool readable = true;  ///< false: opening or writing its resource fails, as for a file only in the cloud
    };

    std::vector<Item> items;
    ChangeOutcome outcome{true, nullptr};  ///< what every change reports
    std::vector<LibraryChange> changes;    ///< every change asked for
    mutable std::atomic<int> opened{0};     ///< resources opened for reading

    /// Adds a photo (or video) asset with one resource of `bytes`.
    void add(const std::string& identifier, const std::string& filename, const std::string& bytes,
             bool readable = true, AssetMediaType type = AssetMediaType::image);

    Authorization requestAuthorization() override { return Authorization::authorized; }
    LibraryListing list(const ListingFilter& filter) const override;
    std::vector<PhotoAsset> assets(const std::vector<std::string>& localIdentifiers) const override;
    AssetDetails details(const PhotoAsset&) const override { return {}; }
    std::vector<PhotoAlbum> albumsContaining(const PhotoAsset&) const override { return {}; }
    std::unique_ptr<ResourceReader> openResource(const AssetResource& resource, bool networkAllowed) const override;
    void writeResource(const AssetResource& resource, const std::filesystem::path& file,
                       bool networkAllowed) const override;
    std::optional<Picture> image(const PhotoAsset&, int, ContentMode, bool) const override { return std::nullopt; }
    QCoro::Task<ChangeOutcome> performChanges(LibraryChange change) override;

private:
    const Item* find(const std::string& identifier) const;
};

} // namespace tidlow::test
