// The Photos source's analyses: exact duplicates from streamed resources, clutter and look-alikes measured on
// previews that the library renders, one photo after another. Nothing is remembered between runs.
#include <algorithm>
#include <set>

#include "ClutterAnalyzer.h"
#include "DuplicateFinder.h"
#include "SimilarityFinder.h"
#include "photos/LibraryPhotosSource.h"
#include "photos/PhotosSourceSteps.h"
#include "platform/Background.h"

namespace tidlow {

namespace {

constexpr int clutterPreviewSide = 1024;
constexpr int similarPreviewSide = 512;

/// The groups of identical items. Items are read only when they share their size with another, never over
/// the network, side by side as the file scan reads them; an item whose resource cannot be read, or no
/// longer has the listed size, is in no group.
std::vector<DuplicateGroup<PhotoItem>> groupDuplicates(std::shared_ptr<PhotoLibrary> library,
                                                       std::vector<PhotoItem> items) {
    return DuplicateFinder::streamedGroups<PhotoItem>(
        items,
        [&library](const PhotoItem& item) -> std::unique_ptr<ByteSource> {
            const std::optional<AssetResource> resource = mainResourceOf(*library, item.localIdentifier);
            if (!resource || resource->fileSize.value_or(0) != item.size) return nullptr;
            return library->openResource(*resource, false);
        },
        [](const PhotoItem&) { return true; });
}

std::string extensionOf(const std::string& filename) {
    const size_t dot = filename.rfind('.');
    return dot == std::string::npos ? std::string() : filename.substr(dot + 1);
}

/// The clutter kinds of one photo measured on its 1024-pixel preview, with the asset's own pixel size; nothing
/// when its asset is gone or no preview comes.
std::optional<std::set<ClutterKind>> clutterOf(std::shared_ptr<PhotoLibrary> library, PhotoItem item) {
    const std::vector<PhotoAsset> found = library->assets({item.localIdentifier});
    if (found.empty()) return std::nullopt;
    const std::optional<Picture> preview =
        library->image(found.front(), clutterPreviewSide, ContentMode::aspectFit, false);
    if (!preview) return std::nullopt;
    ImageTraits traits = ClutterAnalyzer::measure(*preview);
    const AssetDetails details = library->details(found.front());
    traits.width = details.pixelWidth;
    traits.height = details.pixelHeight;
    return ClutterAnalyzer::classify(traits, extensionOf(item.filename));
}

/// What the 512-pixel preview of one photo gives: nothing without a preview, else its print when one comes.
std::optional<std::optional<PhotoPrint>> printOf(std::shared_ptr<PhotoLibrary> library, std::string localIdentifier) {
    const std::vector<PhotoAsset> found = library->assets({localIdentifier});
    if (found.empty()) return std::nullopt;
    const std::optional<Picture> preview =
        library->image(found.front(), similarPreviewSide, ContentMode::aspectFit, false);
    if (!preview) return std::nullopt;
    return SimilarityFinder::photoPrint(*preview);
}

/// The look-alike groups of the printed photos whose members have at least two sizes: a group of one size is
/// left to the duplicates.
std::vector<std::vector<std::string>> groupLookAlikes(std::vector<std::pair<PhotoItem, PhotoPrint>> pairs) {
    std::vector<std::vector<std::string>> kept;
    for (const std::vector<PhotoItem>& group :
         SimilarityFinder::groups(pairs, SimilarityFinder::defaultThreshold, [] { return false; })) {
        std::set<int64_t> sizes;
        for (const PhotoItem& item : group) sizes.insert(item.size);
        if (sizes.size() < 2) continue;
        std::vector<std::string>& ids = kept.emplace_back();
        for (const PhotoItem& item : group) ids.push_back(item.localIdentifier);
    }
    return kept;
}

std::vector<PhotoItem> photosAmong(std::vector<PhotoItem> items) {
    std::erase_if(items, [](const PhotoItem& item) { return item.kind != MediaKind::image; });
    return items;
}

} // namespace

QCoro::Task<std::vector<DuplicateGroup<PhotoItem>>> LibraryPhotosSource::duplicateGroups(std::vector<PhotoItem> items) {
    co_return co_await runInBackground(TaskPriority::userInitiated, &groupDuplicates, library_, std::move(items));
}

QCoro::Task<std::map<std::string, std::set<ClutterKind>>> LibraryPhotosSource::clutter(std::vector<PhotoItem> items,
                                                                                      Progress progress,
                                                                                      StopTest shouldStop) {
    const std::vector<PhotoItem> photos = photosAmong(std::move(items));
    std::map<std::string, std::set<ClutterKind>> kinds;
    const auto total = static_cast<int64_t>(photos.size());
    for (int64_t i = 0; i < total; ++i) {
        if (shouldStop && shouldStop()) break;
        const PhotoItem& photo = photos[static_cast<size_t>(i)];
        std::optional<std::set<ClutterKind>> found =
            co_await runInBackground(TaskPriority::standard, &clutterOf, library_, photo);
        if (!found) continue;
        kinds[photo.localIdentifier] = std::move(*found);
        if (progress) progress(i + 1, total);
    }
    co_return kinds;
}

QCoro::Task<std::vector<std::vector<std::string>>> LibraryPhotosSource::similarGroups(std::vector<PhotoItem> items,
                                                                                     Progress progress,
                                                                                     StopTest shouldStop) {
    const std::vector<PhotoItem> photos = photosAmong(std::move(items));
    std::vector<std::pair<PhotoItem, PhotoPrint>> pairs;
    const auto total = static_cast<int64_t>(photos.size());
    for (int64_t i = 0; i < total; ++i) {
        if (shouldStop && shouldStop()) co_return std::vector<std::vector<std::string>>{};
        const PhotoItem& photo = photos[static_cast<size_t>(i)];
        std::optional<std::optional<PhotoPrint>> printed =
            co_await runInBackground(TaskPriority::standard, &printOf, library_, photo.localIdentifier);
        if (!printed) continue;
        if (*printed) pairs.emplace_back(photo, std::move(**printed));
        if (progress) progress(i + 1, total);
    }
    co_return co_await runInBackground(TaskPriority::userInitiated, &groupLookAlikes, std::move(pairs));
}

} // namespace tidlow
