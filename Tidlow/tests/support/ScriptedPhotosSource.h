#pragma once
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CompressionSettings.h"
#include "photos/PhotosSource.h"

namespace tidlow::test {

/// A Photos library held in memory, for the model's Photos branches where no library can run: it lists
/// `items`, finds the scripted duplicates, the scripted clutter and no look-alikes, and remembers what each change was
/// asked to do, answering with the scripted result or throwing the scripted error.
class ScriptedPhotosSource : public PhotosSource {
public:
    std::vector<PhotoItem> items;
    int scans = 0;
    std::vector<DuplicateGroup<PhotoItem>> duplicates;  ///< what the duplicate finder finds

    std::exception_ptr deleteError;
    std::vector<std::vector<PhotoItem>> deleteCalls;
    std::vector<CopiesKept> deleteCopiesKept;
    /// What `deleteItems` reports as left in place.
    std::set<std::string> deleteStayed;

    std::map<std::string, int64_t> compressResult;
    std::exception_ptr compressError;
    std::vector<std::vector<PhotoItem>> compressCalls;
    std::vector<CompressionSettings> compressorSettings;  ///< the settings of the compressor of each call

    ExportResult exportResult;

    std::map<std::string, std::set<ClutterKind>> clutterKinds;  ///< what the clutter analysis finds, by item

    std::map<std::string, Picture> thumbnails;                ///< the picture of each item that has one
    std::vector<std::pair<std::string, double>> thumbnailCalls;
    std::map<std::string, std::filesystem::path> previewFiles;  ///< the preview copy of each item that has one
    std::vector<std::pair<std::vector<PhotoItem>, std::filesystem::path>> exportCalls;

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

} // namespace tidlow::test
