// Thumbnails of library items, their preview files and saved copies of their originals.

#include <cerrno>
#include <system_error>

#include <sys/stat.h>

#include "FileExporter.h"
#include "StreamingDigest.h"
#include "Uuid.h"
#include "photos/LibraryPhotosSource.h"
#include "photos/PhotosSourceSteps.h"
#include "platform/Background.h"
#include "platform/UserTemporaryFolder.h"

namespace tidlow {

namespace fs = std::filesystem;

namespace {

std::optional<Picture> renderThumbnail(std::shared_ptr<PhotoLibrary> library, std::string localIdentifier, int side) {
    const std::vector<PhotoAsset> found = library->assets({localIdentifier});
    if (found.empty()) return std::nullopt;
    return library->image(found.front(), side, ContentMode::aspectFill, false);
}

/// Makes the folder (mode 0700) unless it is there.
void makeOwnFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "cannot create " + folder.string());
}

/// The preview file of an item: the source's preview folder, in the user's own temporary folder, holds one
/// folder per asset (named by a digest of its identifier, so that two assets with one original name never
/// share a preview), and in it the original under its own name, written once and reused afterwards.
std::optional<fs::path> previewFile(std::shared_ptr<PhotoLibrary> library,
                                    std::shared_ptr<const PreviewFolder> previewFolder, std::string localIdentifier) {
    const std::optional<AssetResource> main = mainResourceOf(*library, localIdentifier);
    if (!main) return std::nullopt;
    StreamingDigest digest;
    digest.update(localIdentifier);
    try {
        const fs::path previews = UserTemporaryFolder::path() / previewFolder->name();
        makeOwnFolder(previews);
        const fs::path folder = previews / digest.hex().substr(0, 16);
        makeOwnFolder(folder);
        const fs::path file = folder / main->originalFilename;
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(file, ignored))) return file;
        library->writeResource(*main, file, true);
        return file;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

PhotosSource::ExportResult saveOriginals(std::shared_ptr<PhotoLibrary> library, std::vector<PhotoItem> items,
                                         fs::path folder) {
    PhotosSource::ExportResult result;
    for (const PhotoItem& item : items) {
        const std::optional<AssetResource> main = mainResourceOf(*library, item.localIdentifier);
        if (!main) continue;
        try {
            // Valid on any drive (a memory stick too), as the copies saved from folders are.
            const fs::path destination =
                FileExporter::uniqueURL(FileExporter::safeFileName(main->originalFilename), folder);
            library->writeResource(*main, destination, true);
            ++result.count;
            std::error_code error;
            const auto size = fs::file_size(destination, error);
            if (!error) result.bytes += static_cast<int64_t>(size);
        } catch (const std::exception& error) {
            photosLogger().error("could not save {}: {}", privately(item.filename), error.what());
        }
    }
    return result;
}

} // namespace

PreviewFolder::PreviewFolder() : name_("Preview-" + Uuid::random().string()) {}

PreviewFolder::~PreviewFolder() {
    try {
        std::error_code ignored;
        fs::remove_all(UserTemporaryFolder::path() / name_, ignored);
    } catch (const std::exception&) {
        // No folder of the user's own: no previews were written either.
    }
}

QCoro::Task<std::optional<Picture>> LibraryPhotosSource::thumbnail(std::string localIdentifier, double side) {
    const int pixels = std::max(1, static_cast<int>(std::ceil(side)));
    co_return co_await runInBackground(TaskPriority::userInitiated, &renderThumbnail, library_,
                                       std::move(localIdentifier), pixels);
}

QCoro::Task<std::optional<fs::path>> LibraryPhotosSource::exportForPreview(std::string localIdentifier) {
    co_return co_await runInBackground(TaskPriority::userInitiated, &previewFile, library_, previews_,
                                       std::move(localIdentifier));
}

QCoro::Task<PhotosSource::ExportResult> LibraryPhotosSource::exportOriginals(std::vector<PhotoItem> items,
                                                                             fs::path folder) {
    co_return co_await runInBackground(TaskPriority::standard, &saveOriginals, library_, std::move(items),
                                       std::move(folder));
}

} // namespace tidlow
