#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "photos/PhotoLibrary.h"
#include "photos/PhotosSource.h"

namespace tidlow {

class PreviewFolder;

/// The Photos source on a photo library: lists the library's WhatsApp items, finds their duplicates, clutter
/// and look-alikes, removes them or replaces them by compressed copies through the library's own confirmed
/// changes, and renders, previews and saves them. Keeps nothing between calls; every library call runs in a
/// background task and every operation starts on the main thread.
class LibraryPhotosSource : public PhotosSource {
public:
    explicit LibraryPhotosSource(std::shared_ptr<PhotoLibrary> library);
    /// Removes the preview files it wrote (they are copies of private photos), or has a preview still being
    /// written remove them when it is done.
    ~LibraryPhotosSource() override;

    /// Asks the library for access; throws `PhotosSourceError::denied()` unless it is granted, fully or limited.
    QCoro::Task<> authorize();

    QCoro::Task<std::vector<PhotoItem>> scan() override;
    QCoro::Task<std::vector<DuplicateGroup<PhotoItem>>> duplicateGroups(std::vector<PhotoItem> items) override;
    QCoro::Task<std::map<std::string, std::set<ClutterKind>>> clutter(std::vector<PhotoItem> items, Progress progress,
                                                                     StopTest shouldStop) override;
    QCoro::Task<std::vector<std::vector<std::string>>> similarGroups(std::vector<PhotoItem> items, Progress progress,
                                                                    StopTest shouldStop) override;
    QCoro::Task<std::set<std::string>> deleteItems(std::vector<PhotoItem> items, CopiesKept copiesKept) override;
    QCoro::Task<std::map<std::string, int64_t>> compress(std::vector<PhotoItem> items,
                                                         const Compressor& compressor) override;
    QCoro::Task<ExportResult> exportOriginals(std::vector<PhotoItem> items, std::filesystem::path folder) override;
    QCoro::Task<std::optional<Picture>> thumbnail(std::string localIdentifier, double side) override;
    QCoro::Task<std::optional<std::filesystem::path>> exportForPreview(std::string localIdentifier) override;

    /// Whether a file name is one WhatsApp gives: "IMG", "VID", "AUD", "PTT" or "STK", "-", eight digits,
    /// "-WA" and at least one digit at its start; anything may follow.
    static bool hasWhatsAppName(std::string_view filename);
    /// The resource that stands for an asset's content: its first photo or video resource, else its first
    /// resource; nothing for an asset without resources.
    static std::optional<AssetResource> mainResource(const PhotoAsset& asset);

private:
    std::shared_ptr<PhotoLibrary> library_;
    /// The folder of this source's preview files, shared with the previews being written.
    std::shared_ptr<const PreviewFolder> previews_;
};

} // namespace tidlow
