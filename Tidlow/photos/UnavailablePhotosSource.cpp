/*
 * Implements PhotosSource for when the library cannot be reached: scanning, deleting and
 * compressing fail with PhotosSourceError::denied, while grouping, clutter detection, export,
 * thumbnails and previews finish with empty results.
 */
#include "photos/UnavailablePhotosSource.h"

#include "photos/PhotosSourceError.h"

namespace tidlow {

QCoro::Task<std::vector<PhotoItem>> UnavailablePhotosSource::scan() {
    // The co_return below makes this a coroutine, so the denial is raised inside its body and
    // delivered through the returned task rather than thrown from the call itself.
    throw PhotosSourceError::denied();
    co_return {};
}

// The items are taken and ignored; the task completes with no groups.
QCoro::Task<std::vector<DuplicateGroup<PhotoItem>>> UnavailablePhotosSource::duplicateGroups(std::vector<PhotoItem>) {
    co_return {};
}

QCoro::Task<std::map<std::string, std::set<ClutterKind>>> UnavailablePhotosSource::clutter(std::vector<PhotoItem>,
                                                                                          Progress, StopTest) {
    co_return {};
}

QCoro::Task<std::vector<std::vector<std::string>>> UnavailablePhotosSource::similarGroups(std::vector<PhotoItem>,
                                                                                         Progress, StopTest) {
    co_return {};
}

QCoro::Task<std::set<std::string>> UnavailablePhotosSource::deleteItems(std::vector<PhotoItem>, CopiesKept) {
    throw PhotosSourceError::denied();
    co_return {};
}

QCoro::Task<std::map<std::string, int64_t>> UnavailablePhotosSource::compress(std::vector<PhotoItem>,
                                                                              const Compressor&) {
    throw PhotosSourceError::denied();
    co_return {};
}

QCoro::Task<PhotosSource::ExportResult> UnavailablePhotosSource::exportOriginals(std::vector<PhotoItem>,
                                                                                 std::filesystem::path) {
    co_return ExportResult{};
}

QCoro::Task<std::optional<Picture>> UnavailablePhotosSource::thumbnail(std::string, double) { co_return std::nullopt; }

QCoro::Task<std::optional<std::filesystem::path>> UnavailablePhotosSource::exportForPreview(std::string) {
    co_return std::nullopt;
}

} // namespace tidlow
