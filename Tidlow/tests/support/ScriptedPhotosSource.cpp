/*
 * Answers each Photos request from the scripted members and records what it was asked. Each change
 * (deletion, compression, export) appends its items and options to the matching call list before
 * anything else, so the call is recorded even when the scripted error is then thrown. The
 * look-alike search always yields no groups, and the duplicate and clutter analyses ignore the
 * items they are given.
 */
#include "support/ScriptedPhotosSource.h"

#include "Compressor.h"

namespace tidlow::test {

// Results are copied into locals first: GCC 12 moves a member named in a co_return, emptying it.

QCoro::Task<std::vector<PhotoItem>> ScriptedPhotosSource::scan() {
    // Every call is counted, whatever `items` holds.
    ++scans;
    std::vector<PhotoItem> listed = items;
    co_return listed;
}

QCoro::Task<std::vector<DuplicateGroup<PhotoItem>>> ScriptedPhotosSource::duplicateGroups(std::vector<PhotoItem>) {
    std::vector<DuplicateGroup<PhotoItem>> found = duplicates;
    co_return found;
}

QCoro::Task<std::map<std::string, std::set<ClutterKind>>> ScriptedPhotosSource::clutter(std::vector<PhotoItem>,
                                                                                       Progress, StopTest) {
    co_return clutterKinds;
}

QCoro::Task<std::vector<std::vector<std::string>>> ScriptedPhotosSource::similarGroups(std::vector<PhotoItem>,
                                                                                      Progress, StopTest) {
    co_return {};
}

QCoro::Task<std::set<std::string>> ScriptedPhotosSource::deleteItems(std::vector<PhotoItem> asked,
                                                                     CopiesKept copiesKept) {
    deleteCalls.push_back(std::move(asked));
    deleteCopiesKept.push_back(std::move(copiesKept));
    // The call and its kept copies are already recorded at this point, so a failing deletion still
    // shows up in `deleteCalls` and `deleteCopiesKept`.
    if (deleteError) std::rethrow_exception(deleteError);
    std::set<std::string> stayed = deleteStayed;
    co_return stayed;
}

QCoro::Task<std::map<std::string, int64_t>> ScriptedPhotosSource::compress(std::vector<PhotoItem> asked,
                                                                           const Compressor& compressor) {
    compressCalls.push_back(std::move(asked));
    // Only the compressor's settings are kept, not the compressor itself.
    compressorSettings.push_back(compressor.settings());
    if (compressError) std::rethrow_exception(compressError);
    std::map<std::string, int64_t> saved = compressResult;
    co_return saved;
}

QCoro::Task<PhotosSource::ExportResult> ScriptedPhotosSource::exportOriginals(std::vector<PhotoItem> asked,
                                                                              std::filesystem::path folder) {
    exportCalls.emplace_back(std::move(asked), std::move(folder));
    const ExportResult written = exportResult;
    co_return written;
}

QCoro::Task<std::optional<Picture>> ScriptedPhotosSource::thumbnail(std::string localIdentifier, double side) {
    // Every request is recorded with its side, even for an item with no scripted picture, which
    // then yields nothing.
    thumbnailCalls.emplace_back(localIdentifier, side);
    const auto found = thumbnails.find(localIdentifier);
    if (found == thumbnails.end()) co_return std::nullopt;
    co_return found->second;
}

QCoro::Task<std::optional<std::filesystem::path>> ScriptedPhotosSource::exportForPreview(std::string localIdentifier) {
    // Unlike thumbnails, preview requests are not recorded.
    const auto found = previewFiles.find(localIdentifier);
    if (found == previewFiles.end()) co_return std::nullopt;
    co_return found->second;
}

} // namespace tidlow::test
