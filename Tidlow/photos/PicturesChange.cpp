#include "photos/PicturesChange.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>

#include "FileExporter.h"
#include "Log.h"
#include "platform/FileTransfer.h"
#include "platform/Trash.h"
#include "photos/PhotoMetadata.h"
#include "photos/PicturesFolder.h"
#include "photos/PicturesIdentifier.h"
#include "photos/PicturesLibrary.h"

namespace tidlow::PicturesChange {
namespace {

namespace fs = std::filesystem;
using PicturesFolder::Descriptor;

const Logger& logger() {
    static const Logger log("photos");
    return log;
}

std::string failureText(const char* text, const std::string& name, const std::exception& error) {
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    const QString reason = QString::fromStdString(system ? system->code().message() : std::string(error.what()));
    return QCoreApplication::translate("PicturesLibrary", text)
        .arg(QString::fromStdString(name), reason)
        .toStdString();
}

/// An open folder of the library, shared by the steps that act in it and by their undoing.
using SharedFolder = std::shared_ptr<const Descriptor>;

/// What a change has done so far, so that it can be taken back: each file by its name in the folder it was
/// moved out of or into.
class Undo {
public:
    void trashed(SharedFolder folder, std::string name, fs::path inTrash) {
        trashed_.push_back({std::move(folder), std::move(name), std::move(inTrash)});
    }
    void created(SharedFolder folder, std::string name) { created_.push_back({std::move(folder), std::move(name), {}}); }

    void takeBack() {
        for (auto file = created_.rbegin(); file != created_.rend(); ++file)
            ::unlinkat(file->folder->get(), file->name.c_str(), 0);
        for (auto entry = trashed_.rbegin(); entry != trashed_.rend(); ++entry) {
            try {
                restoreFromTrash(entry->inTrash, entry->folder->get(), entry->name);
            } catch (const std::exception& error) {
                logger().error("could not put {} back from the Trash: {}", privately(entry->name), error.what());
            }
        }
    }

private:
    struct Step {
        SharedFolder folder;
        std::string name;
        fs::path inTrash;
    };
    std::vector<Step> trashed_;
    std::vector<Step> created_;
};

/// Whether a file's status still shows the resource as listed: its size and modification time, where the
/// listing gave them.
bool isAsListed(const AssetResource& resource, const struct statx& status) {
    if (resource.fileSize && *resource.fileSize != static_cast<int64_t>(status.stx_size)) return false;
    return !resource.contentModified || PicturesFolder::modificationDate(status) == resource.contentModified;
}

/// The files of an asset as they are at the moment of acting: the folder they lie in, open and checked, their
/// names there, and the status of the asset's own file.
struct ListedFiles {
    SharedFolder folder;
    fs::path folderPath;  ///< where the Trash records them as coming from
    std::vector<std::string> names;
    std::string ownName;
    struct statx ownStatus {};
};

/// The files of an asset while it is still as listed: its own file (the one its identifier names) and each
/// other resource listed with it (a Live Photo's video), every one at its listed size and modification time.
/// Nothing when any of them is gone or changed, or the asset's own file is not among its resources. A file
/// that was not listed (a video put beside the photo since) is none of its files.
std::optional<ListedFiles> filesAsListed(const fs::path& root, int rootFd, const PhotoAsset& asset) {
    std::optional<PicturesFolder::AssetFile> file = PicturesFolder::openAsset(rootFd, asset.localIdentifier);
    if (!file) return std::nullopt;
    ListedFiles files;
    files.folderPath = file->folderPath.empty() ? root : root / file->folderPath;
    files.ownName = file->name;
    files.ownStatus = file->status;
    bool ownFileListed = false;
    for (const AssetResource& resource : asset.resources) {
        if (resource.type == ResourceType::pairedVideo) {
            // Opened with its status in one call: a regular file, at the size and time listed.
            struct statx status {};
            if (!PicturesFolder::openAssetFile(file->folder.get(), resource.originalFilename, std::nullopt, status) ||
                !isAsListed(resource, status))
                return std::nullopt;
        } else if (resource.originalFilename == file->name) {
            if (!isAsListed(resource, file->status)) return std::nullopt;
            ownFileListed = true;
        } else {
            return std::nullopt;  // a resource this library never lists: the asset is not as it was listed
        }
        files.names.push_back(resource.originalFilename);
    }
    if (!ownFileListed) return std::nullopt;
    files.folder = std::make_shared<const Descriptor>(std::move(file->folder));
    return files;
}

/// The folder a new asset goes into, open: the deepest of its albums that is still a folder of the library,
/// else the library's top.
std::pair<Descriptor, fs::path> folderFor(const fs::path& root, int rootFd, const AssetCreation& creation) {
    std::string deepest;
    Descriptor folder;
    for (const PhotoAlbum& album : creation.albums) {
        const auto path = PicturesIdentifier::albumPath(album.localIdentifier);
        if (!path || path->size() <= deepest.size()) continue;
        if (Descriptor opened = PicturesFolder::openFolder(rootFd, *path)) {
            deepest = *path;
            folder = std::move(opened);
        }
    }
    if (deepest.empty()) return {PicturesFolder::openFolder(rootFd, ""), root};
    return {std::move(folder), root / deepest};
}

void create(const fs::path& root, int rootFd, const AssetCreation& creation, Undo& undo) {
    if (creation.type == ResourceType::photo)
        PhotoMetadata::writeExif(creation.file, creation.creationDate, creation.location);  // where it can hold them
    auto [folderFd, folderPath] = folderFor(root, rootFd, creation);
    std::string name;
    try {
        if (!folderFd) throw std::system_error(errno, std::generic_category(), "open " + folderPath.string());
        // Named and moved through the folder just opened: a folder swapped for a link meanwhile is not followed.
        name = FileExporter::uniqueName(creation.originalFilename, folderFd.get());
        FileTransfer::moveWithoutReplacing(AT_FDCWD, creation.file.string(), folderFd.get(), name);
    } catch (const std::exception& error) {
        throw PhotoLibraryError(failureText("Couldn't add “%1” to your Pictures library: %2",
                                            creation.originalFilename, error));
    }
    const auto folder = std::make_shared<const Descriptor>(std::move(folderFd));
    undo.created(folder, name);
    const Descriptor file(
        ::openat(folder->get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file) return;
    // Open to the same readers as the file it replaces: the group first, since changing it may clear bits.
    // The permission bits come last: a read-only file would refuse its marks to a user who is not root.
    if (creation.access &&
        ::fchown(file.get(), static_cast<uid_t>(-1), creation.access->group) != 0) {
        // Not a group of the user's: the copy keeps the user's own.
    }
    if (!PhotoMetadata::writeMarks(file.get(), creation.favorite))
        logger().error("could not keep the marks of {}", privately(creation.originalFilename));
    if (creation.contentModified) {
        const double seconds = creation.contentModified->unixSeconds();
        const double whole = std::floor(seconds);
        const struct timespec times[2] = {{0, UTIME_OMIT},
                                          {static_cast<time_t>(whole), static_cast<long>((seconds - whole) * 1e9)}};
        ::futimens(file.get(), times);
    }
    if (creation.access && ::fchmod(file.get(), creation.access->permissions & 07777u) != 0)
        logger().error("could not keep the permissions of {}", privately(creation.originalFilename));
}

} // namespace

ChangeOutcome apply(fs::path root, LibraryChange change) {
    Undo undo;
    std::set<std::string> leftInPlace;
    std::set<std::string> replaced;
    for (const AssetCreation& creation : change.creations)
        if (!creation.replaces.empty()) replaced.insert(creation.replaces);
    try {
        const Descriptor rootFd = PicturesFolder::openRoot(root);
        if (!rootFd) throw std::system_error(errno, std::generic_category(), "open the Pictures folder");
        // Checked now, after the confirmation: what changed while it was asked stays. The originals go
        // first, so that their copies can take their names.
        for (const PhotoAsset& asset : change.deletions) {
            std::optional<ListedFiles> files = filesAsListed(root, rootFd.get(), asset);
            if (const auto kept = change.keptBeside.find(asset.localIdentifier);
                files && kept != change.keptBeside.end() &&
                std::none_of(kept->second.begin(), kept->second.end(), [&](const PhotoAsset& copy) {
                    return filesAsListed(root, rootFd.get(), copy).has_value();
                }))
                files.reset();
            // A name given to a replaced file meanwhile (while the question was open) would keep the old
            // content there: the copy would take space and free none.
            if (files && replaced.contains(asset.localIdentifier) && PicturesFolder::hasOtherNames(files->ownStatus)) {
                logger().info("left {} in place: Also saved under another name", privately(files->ownName));
                files.reset();
            }
            if (!files) {
                leftInPlace.insert(asset.localIdentifier);
                continue;
            }
            for (const std::string& name : files->names) {
                try {
                    undo.trashed(files->folder, name, moveToTrash(files->folder->get(), name, files->folderPath / name));
                } catch (const std::exception& error) {
                    throw PhotoLibraryError(failureText("Couldn't move “%1” to the Trash: %2", name, error));
                }
            }
        }
        for (const AssetCreation& creation : change.creations)
            if (!leftInPlace.contains(creation.replaces)) create(root, rootFd.get(), creation, undo);
        if (!leftInPlace.empty()) logger().info("left {} changed items in place", leftInPlace.size());
        return {true, nullptr, std::move(leftInPlace)};
    } catch (const std::exception& error) {
        logger().error("the change failed: {}", error.what());
        undo.takeBack();
        return {false, std::current_exception()};
    }
}

} // namespace tidlow::PicturesChange
