/*
 * Serves an in-memory photo library from `items`. `add` builds each asset with a single resource
 * that carries the asset's own identifier, and every later lookup goes back through `find` by that
 * identifier. Resources come either as a reader over a copy of the stored bytes or as a file
 * written with them, and both are refused with an I/O error for unknown or unreadable items.
 * Changes are only recorded and answered with the scripted `outcome`.
 */
#include "support/ScriptedPhotoLibrary.h"

#include <cstring>
#include <fstream>
#include <system_error>

namespace tidlow::test {

namespace {

class StringReader : public ResourceReader {
public:
    explicit StringReader(std::string bytes) : bytes_(std::move(bytes)) {}
    size_t read(std::span<std::byte> buffer) override {
        // `at_` never passes the text's size, so the count is what remains, capped by the buffer:
        // with 10 bytes and a 4-byte buffer the reads return 4, 4, 2, then 0 once everything is
        // read.
        const size_t count = std::min(buffer.size(), bytes_.size() - at_);
        std::memcpy(buffer.data(), bytes_.data() + at_, count);
        at_ += count;
        return count;
    }

private:
    std::string bytes_;
    size_t at_ = 0;
};

std::system_error unreadable() { return std::system_error(EIO, std::generic_category(), "not on this computer"); }

} // namespace

void ScriptedPhotoLibrary::add(const std::string& identifier, const std::string& filename, const std::string& bytes,
                               bool readable, AssetMediaType type) {
    PhotoAsset asset;
    asset.localIdentifier = identifier;
    asset.mediaType = type;
    // The resource's size is the byte count of `bytes`. Video assets get a video resource, and
    // every other media type gets a photo one.
    asset.resources.push_back({identifier, type == AssetMediaType::video ? ResourceType::video : ResourceType::photo,
                               filename, static_cast<int64_t>(bytes.size())});
    items.push_back({std::move(asset), bytes, readable});
}

// A linear search: with two items under one identifier, the first one added wins. The pointer
// points into `items` and holds only while that vector is left unchanged.
const ScriptedPhotoLibrary::Item* ScriptedPhotoLibrary::find(const std::string& identifier) const {
    for (const Item& item : items)
        if (item.asset.localIdentifier == identifier) return &item;
    return nullptr;
}

LibraryListing ScriptedPhotoLibrary::list(const ListingFilter&) const {
    LibraryListing listing;  // everything: the source filters again
    for (const Item& item : items) listing.assets.push_back(item.asset);
    // One default date per asset, so both vectors have the same length.
    listing.creationDates.resize(listing.assets.size());
    return listing;
}

std::vector<PhotoAsset> ScriptedPhotoLibrary::assets(const std::vector<std::string>& localIdentifiers) const {
    std::vector<PhotoAsset> found;
    for (const std::string& identifier : localIdentifiers)
        if (const Item* item = find(identifier)) found.push_back(item->asset);
    return found;
}

std::unique_ptr<ResourceReader> ScriptedPhotoLibrary::openResource(const AssetResource& resource, bool) const {
    const Item* item = find(resource.assetIdentifier);
    if (!item || !item->readable) throw unreadable();
    // Counted only once the item is found and readable, so refused opens leave `opened` unchanged.
    ++opened;
    return std::make_unique<StringReader>(item->bytes);
}

void ScriptedPhotoLibrary::writeResource(const AssetResource& resource, const std::filesystem::path& file,
                                         bool) const {
    const Item* item = find(resource.assetIdentifier);
    if (!item || !item->readable) throw unreadable();
    std::ofstream(file, std::ios::binary) << item->bytes;
}

QCoro::Task<ChangeOutcome> ScriptedPhotoLibrary::performChanges(LibraryChange change) {
    changes.push_back(std::move(change));
    const ChangeOutcome answer = outcome;
    co_return answer;
}

} // namespace tidlow::test
