#pragma once
#include "photos/PhotosSource.h"

namespace tidlow {

/// The Photos source of a computer without a reachable photo library: access is never granted, so a scan
/// fails with `PhotosSourceError::denied()`, changes fail the same way, and everything else finds nothing.
class UnavailablePhotosSource : public PhotosSource {
public:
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
};

} // namespace tidlow
