#include "photos/PicturesFolder.h"

#include <algorithm>
#include <array>
#include <memory>
#include <cerrno>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "Log.h"
#include "MediaKind.h"
#include "photos/PicturesIdentifier.h"
#include "platform/Trash.h"

namespace tidlow::PicturesFolder {
namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
constexpr int fileFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
constexpr unsigned statxMask =
    STATX_TYPE | STATX_MODE | STATX_GID | STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_INO | STATX_NLINK;

/// The extensions of a Live Photo's video, in the order they are looked for.
constexpr std::array<std::string_view, 4> liveVideoExtensions = {"mov", "MOV", "mp4", "MP4"};

std::string_view extensionOf(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
}

bool isLiveVideoName(std::string_view name) {
    const std::string_view extension = extensionOf(name);
    return std::find(liveVideoExtensions.begin(), liveVideoExtensions.end(), extension) != liveVideoExtensions.end();
}

std::string_view baseOf(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

Date dateOf(const struct statx_timestamp& time) {
    return Date::fromUnix(static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9);
}

std::string joined(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty()) path += '/';
    path += name;
    return path;
}

struct Name {
    std::string name;
    unsigned char type;
    AssetMediaType media = AssetMediaType::unknown;  ///< of a photo or video asked for
};

/// Calls `each(name, type)` for the entries of the open folder (never "." and ".."), in the folder's order;
/// false when the folder cannot be listed.
template <typename Each>
bool forEachEntry(int folderFd, Each each) {
    const int copy = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return false;
    }
    ::rewinddir(dir);  // the copy shares its position with the folder's descriptor, which may have been read
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") each(name, entry->d_type);
    }
    const bool failed = errno != 0;
    ::closedir(dir);
    return !failed;
}

/// Whether the entry `name` of the open folder, of the type its folder entry gives, is a regular file (asked
/// of the file system where the folder does not tell).
bool isRegularEntry(int folderFd, std::string_view name, unsigned char type) {
    if (type != DT_UNKNOWN) return type == DT_REG;
    const std::string path(name);
    struct statx status {};
    return ::statx(folderFd, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &status) == 0 &&
           S_ISREG(status.stx_mode);
}

/// Which photo of the open folder each of the Live Photo videos `videos` (regular files there) belongs to, as
/// a map from photo to video. A video belongs to one photo at most: the first by name of the photos (regular
/// files, not hidden) of its base name; that photo's video is the first of its base name in the order of
/// `liveVideoExtensions`.
std::unordered_map<std::string, std::string> livePairs(int folderFd, const std::vector<std::string>& videos) {
    std::unordered_map<std::string, std::string> pairs;
    std::set<std::string_view> bases;
    for (const std::string& video : videos) bases.insert(baseOf(video));
    std::vector<std::string> photos;
    if (!forEachEntry(folderFd, [&](std::string_view name, unsigned char type) {
            if (name.front() != '.' && bases.count(baseOf(name)) && mediaTypeOfName(name) == AssetMediaType::image &&
                isRegularEntry(folderFd, name, type))
                photos.emplace_back(name);
        }))
        return pairs;
    std::sort(photos.begin(), photos.end());
    const std::unordered_set<std::string_view> regularVideos(videos.begin(), videos.end());
    for (const std::string& photo : photos) {
        const std::string_view base = baseOf(photo);
        if (!bases.erase(base)) continue;  // an earlier photo of this base owns its video
        for (const std::string_view extension : liveVideoExtensions) {
            std::string candidate(base);
            candidate += '.';
            candidate += extension;
            if (regularVideos.count(candidate)) {
                pairs.emplace(photo, std::move(candidate));
                break;
            }
        }
    }
    return pairs;
}

/// How many folders of the path from the library down to where the walk is stay open. Deeper ones are
/// closed and opened again on the way back up, so a folder chain of any depth needs no more descriptors
/// than this and never runs into the process's limit.
constexpr size_t openFoldersKept = 32;

/// Whether the open folder's file system keeps inode numbers stable; true when it cannot be told.
bool keepsInodes(int folderFd) {
    struct statfs filesystem {};
    if (::fstatfs(folderFd, &filesystem) != 0) return true;
    return PicturesIdentifier::hasStableInodes(static_cast<int64_t>(filesystem.f_type));
}

class Walk {
public:
    explicit Walk(const ListingFilter& filter) : filter_(filter) {
        struct stat trash {};
        if (::stat(homeTrashFolder().c_str(), &trash) == 0) homeTrash_ = {trash.st_dev, trash.st_ino};
    }

    LibraryListing listing;

    /// Walks the library whose folder is open as `rootFd`, without recursion: the folders the walk is inside
    /// are a stack of levels, each with its entries read at once.
    void walk(int rootFd) {
        struct stat status {};
        if (::fstat(rootFd, &status) != 0 || !isFirstMeeting(status)) return;
        rootFd_ = rootFd;
        Descriptor root(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
        if (!root) {
            ++unreadable_;
            return;
        }
        enter(std::move(root), status, "", false, false);
        while (!levels_.empty()) {
            Level& level = *levels_.back();
            if (!level.folder || level.next == level.entries.size()) {
                leave();
                continue;
            }
            visit(level, level.entries[level.next++]);
        }
        if (unreadable_ > 0)
            logger().error("could not read {} folders of the Pictures library; passed over", unreadable_);
    }

private:
    /// Whether the folder with this status is entered for the first time: a folder mounted a second time, or
    /// the library mounted inside itself, is walked once.
    bool isFirstMeeting(const struct stat& status) { return met_.insert({status.st_dev, status.st_ino}).second; }

    /// A folder the walk is inside: its entries, sorted, and how far the walk has come through them.
    struct Level {
        Descriptor folder;  ///< closed while the walk is far below it (see `openFoldersKept`)
        dev_t device = 0;
        ino_t inode = 0;
        size_t pathLength = 0;  ///< of `path_` while the walk is in this folder
        std::vector<Name> entries;
        size_t next = 0;
        bool isAlbum = false;
        bool whole = false;  ///< an album the filter asks for whole
        bool stableInodes = true;  ///< whether its file system keeps inode numbers (identifiers carry them)
        std::unordered_map<std::string, std::string> videoOfPhoto;  ///< the Live Photos here: photo to video
        std::unordered_set<std::string> pairedVideos;  ///< their videos: resources of their photo, not assets

        /// The video that makes the photo named `photoName` a Live Photo, when it is one.
        std::optional<std::string> pairedVideo(const std::string& photoName) const {
            if (videoOfPhoto.empty()) return std::nullopt;
            const auto found = videoOfPhoto.find(photoName);
            if (found == videoOfPhoto.end()) return std::nullopt;
            return found->second;
        }
    };

    /// Enters the open folder; `status` is its own, read once by the caller for every check of the folder.
    void enter(Descriptor folder, const struct stat& status, std::string_view name, bool isAlbum, bool whole) {
        auto level = std::make_unique<Level>();
        level->device = status.st_dev;
        level->inode = status.st_ino;
        if (!name.empty()) {
            if (!path_.empty()) path_ += '/';
            path_ += name;
        }
        level->pathLength = path_.size();
        level->stableInodes = keepsInodes(folder.get());
        level->isAlbum = isAlbum;
        level->whole = whole;
        if (isAlbum) open_.push_back(listing.albums.size() - 1);
        wholeAlbumsOpen_ += whole ? 1 : 0;
        // Only what the walk may look at is kept (and sorted): folders, entries of unknown type and the files
        // asked for. Hidden entries are no part of the library. Only a regular file is a Live Photo's video.
        std::vector<std::string> videos;
        const bool read = forEachEntry(folder.get(), [&](std::string_view name, unsigned char type) {
            if (name.front() == '.') return;
            if (isLiveVideoName(name) && isRegularEntry(folder.get(), name, type)) videos.emplace_back(name);
            if (type == DT_DIR) {
                level->entries.push_back({std::string(name), type});
            } else if (type == DT_REG || type == DT_UNKNOWN) {
                const AssetMediaType media = wantedMedia(name);
                if (type == DT_UNKNOWN || media != AssetMediaType::unknown)
                    level->entries.push_back({std::string(name), type, media});
            }
        });
        if (!read) {
            level->entries.clear();
            ++unreadable_;
        }
        std::sort(level->entries.begin(), level->entries.end(),
                  [](const Name& a, const Name& b) { return a.name < b.name; });
        // Most folders have no videos that may pair, and then pairing costs nothing.
        if (!videos.empty()) {
            level->videoOfPhoto = livePairs(folder.get(), videos);
            for (const auto& [photo, video] : level->videoOfPhoto) level->pairedVideos.insert(video);
        }
        level->folder = std::move(folder);
        levels_.push_back(std::move(level));
        if (levels_.size() > openFoldersKept) levels_[levels_.size() - 1 - openFoldersKept]->folder = Descriptor();
    }

    /// Leaves the deepest folder. A folder above it that was closed on the way down is opened again through
    /// "..", else (a folder that may be listed but not entered) by its names from the library's top, and only
    /// when it still is the same folder; had it been moved meanwhile, the rest of it is passed over.
    void leave() {
        const std::unique_ptr<Level> done = std::move(levels_.back());
        levels_.pop_back();
        if (done->isAlbum) open_.pop_back();
        wholeAlbumsOpen_ -= done->whole ? 1 : 0;
        if (levels_.empty()) return;
        Level& parent = *levels_.back();
        path_.resize(parent.pathLength);
        if (parent.folder) return;  // opened again even when nothing is left in it: its own parent needs it
        const auto isParent = [&parent](const Descriptor& folder) {
            struct stat status {};
            return folder && ::fstat(folder.get(), &status) == 0 && status.st_dev == parent.device &&
                   status.st_ino == parent.inode;
        };
        Descriptor up;
        if (done->folder) up = Descriptor(::openat(done->folder.get(), "..", folderFlags));
        if (!isParent(up)) up = openFolder(rootFd_, path_);
        if (isParent(up)) {
            parent.folder = std::move(up);
            return;
        }
        ++unreadable_;
        parent.next = parent.entries.size();
    }

    void visit(Level& level, const Name& entry) {
        const int fd = level.folder.get();
        unsigned char type = entry.type;
        if (type == DT_REG || type == DT_UNKNOWN) {
            struct statx status {};
            if (::statx(fd, entry.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, statxMask, &status) != 0)
                return;
            if (S_ISDIR(status.stx_mode)) {
                type = DT_DIR;
            } else if (S_ISREG(status.stx_mode)) {
                const AssetMediaType media = entry.media;
                if (media == AssetMediaType::unknown || level.pairedVideos.count(entry.name) || isSecondPath(status))
                    return;
                addAsset(fd, path_, entry.name, media, status,
                         media == AssetMediaType::image ? level.pairedVideo(entry.name) : std::nullopt,
                         level.stableInodes);
                return;
            } else {
                return;
            }
        }
        if (type != DT_DIR) return;  // links, FIFOs, sockets and devices are no part of the library
        if (isVolumeTrashName(entry.name)) return;
        Descriptor child(::openat(fd, entry.name.c_str(), folderFlags | O_NOFOLLOW));
        if (!child) {
            ++unreadable_;
            return;
        }
        struct stat status {};
        if (::fstat(child.get(), &status) != 0 || isHomeTrash(status) || !isFirstMeeting(status)) return;
        PhotoAlbum album{PicturesIdentifier::ofAlbum(joined(path_, entry.name)), entry.name,
                         ::faccessat(child.get(), ".", W_OK, AT_EACCESS) == 0};
        const bool whole = filter_.wholeAlbum && filter_.wholeAlbum(entry.name);
        listing.albums.push_back({std::move(album), {}});
        enter(std::move(child), status, entry.name, true, whole);  // `level` and `entry` are not used past this point
    }

    static const Logger& logger() {
        static const Logger log("photos");
        return log;
    }

    /// Whether the folder with this status is the user's Trash (a data folder kept inside the Pictures folder
    /// holds it).
    bool isHomeTrash(const struct stat& status) const {
        return homeTrash_ && std::pair<uint64_t, uint64_t>{status.st_dev, status.st_ino} == *homeTrash_;
    }

    /// Whether the file is one already met by another path, so that one file is never two items (counted
    /// twice, or a duplicate of itself): a file with more names than this one is remembered, and a single
    /// file mounted over another path is passed over there (its own place is elsewhere).
    bool isSecondPath(const struct statx& status) {
        if ((status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (status.stx_attributes & STATX_ATTR_MOUNT_ROOT))
            return true;
        if (!(status.stx_mask & STATX_NLINK) || status.stx_nlink <= 1 || !(status.stx_mask & STATX_INO)) return false;
        return !met_.insert({makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino}).second;
    }

    void addAsset(int fd, const std::string& folderPath, const std::string& name, AssetMediaType media,
                  const struct statx& status, const std::optional<std::string>& pairedVideo, bool stableInodes) {
        PhotoAsset asset;
        asset.localIdentifier = PicturesIdentifier::ofAsset(
            joined(folderPath, name), stableInodes ? std::optional<uint64_t>(status.stx_ino) : std::nullopt);
        asset.mediaType = media;
        asset.isLivePhoto = pairedVideo.has_value();
        asset.resources.push_back({asset.localIdentifier,
                                   media == AssetMediaType::video ? ResourceType::video : ResourceType::photo, name,
                                   static_cast<int64_t>(status.stx_size), modificationDate(status),
                                   hasOtherNames(status)});
        if (pairedVideo) asset.resources.push_back(pairedVideoResource(fd, asset.localIdentifier, *pairedVideo));
        const size_t position = listing.assets.size();
        listing.assets.push_back(std::move(asset));
        for (const size_t album : open_) listing.albums[album].members.push_back(position);
    }

    /// The kind of a photo or video of this name asked for where the walk is; unknown for anything else.
    AssetMediaType wantedMedia(std::string_view name) const {
        if (wholeAlbumsOpen_ == 0 && filter_.fileName && !filter_.fileName(name)) return AssetMediaType::unknown;
        return mediaTypeOfName(name);
    }

    const ListingFilter& filter_;
    std::set<std::pair<uint64_t, uint64_t>> met_;  // device and inode of the folders and linked files met
    std::optional<std::pair<uint64_t, uint64_t>> homeTrash_;  // device and inode of the user's Trash
    std::vector<size_t> open_;   // the albums the walk is inside, outermost first
    int wholeAlbumsOpen_ = 0;    // how many of them the filter asks for whole
    std::vector<std::unique_ptr<Level>> levels_;  // the folders the walk is inside, outermost first
    size_t unreadable_ = 0;      // folders, or rests of folders, that could not be read
    int rootFd_ = -1;            // the library's top, open for the whole walk
    std::string path_;           // of the deepest folder the walk is in, inside the library (one string for all
                                 // levels, so a deep walk does not hold every path above it again)
};

} // namespace

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path pathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

Descriptor openRoot(const std::filesystem::path& root) { return Descriptor(::open(root.c_str(), folderFlags)); }

Descriptor openFolder(int rootFd, std::string_view relativePath) {
    if (relativePath.empty()) return Descriptor(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    Descriptor current;
    size_t start = 0;
    while (start < relativePath.size()) {
        const size_t slash = relativePath.find('/', start);
        const std::string component(
            relativePath.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (component.empty() || component == "." || component == "..") return Descriptor();
        current = Descriptor(::openat(current ? current.get() : rootFd, component.c_str(), folderFlags | O_NOFOLLOW));
        if (!current) return current;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return current;
}

Descriptor openRegularFile(int folderFd, const std::string& name) {
    Descriptor file(::openat(folderFd, name.c_str(), fileFlags));
    struct stat status {};
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return Descriptor();
    return file;
}

std::optional<AssetName> assetName(std::string_view localIdentifier) {
    const auto place = PicturesIdentifier::assetPlace(localIdentifier);
    if (!place) return std::nullopt;
    const size_t slash = place->relativePath.rfind('/');
    AssetName asset;
    asset.folderPath = slash == std::string::npos ? std::string() : place->relativePath.substr(0, slash);
    asset.name = slash == std::string::npos ? place->relativePath : place->relativePath.substr(slash + 1);
    asset.inode = place->inode;
    if (mediaTypeOfName(asset.name) == AssetMediaType::unknown) return std::nullopt;
    return asset;
}

Descriptor openAssetFile(int folderFd, const std::string& name, std::optional<uint64_t> inode,
                         struct statx& status) {
    Descriptor file(::openat(folderFd, name.c_str(), fileFlags));
    if (!file || ::statx(file.get(), "", AT_EMPTY_PATH, statxMask, &status) != 0) return Descriptor();
    if (!S_ISREG(status.stx_mode) || (inode && status.stx_ino != *inode)) return Descriptor();
    return file;
}

bool isAssetFile(int folderFd, const std::string& name, std::optional<uint64_t> inode, struct statx& status) {
    if (::statx(folderFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, statxMask, &status) != 0) return false;
    return S_ISREG(status.stx_mode) && (!inode || status.stx_ino == *inode);
}

AssetResource pairedVideoResource(int folderFd, const std::string& assetIdentifier, const std::string& videoName) {
    AssetResource resource{assetIdentifier, ResourceType::pairedVideo, videoName, std::nullopt, std::nullopt};
    struct statx video {};
    if (::statx(folderFd, videoName.c_str(), AT_SYMLINK_NOFOLLOW, STATX_SIZE | STATX_MTIME, &video) == 0) {
        resource.fileSize = static_cast<int64_t>(video.stx_size);
        resource.contentModified = modificationDate(video);
    }
    return resource;
}

std::optional<AssetFile> openAsset(int rootFd, std::string_view localIdentifier) {
    std::optional<AssetName> place = assetName(localIdentifier);
    if (!place) return std::nullopt;
    AssetFile asset;
    asset.folderPath = std::move(place->folderPath);
    asset.name = std::move(place->name);
    asset.folder = openFolder(rootFd, asset.folderPath);
    if (!asset.folder) return std::nullopt;
    asset.file = openAssetFile(asset.folder.get(), asset.name, place->inode, asset.status);
    if (!asset.file) return std::nullopt;
    return asset;
}

AssetMediaType mediaTypeOfName(std::string_view name) {
    switch (mediaKindFromPathExtension(extensionOf(name))) {
    case MediaKind::image: return AssetMediaType::image;
    case MediaKind::video: return AssetMediaType::video;
    default: return AssetMediaType::unknown;
    }
}

std::optional<Date> modificationDate(const struct statx& status) {
    if (!(status.stx_mask & STATX_MTIME)) return std::nullopt;
    return dateOf(status.stx_mtime);
}

bool hasOtherNames(const struct statx& status) { return (status.stx_mask & STATX_NLINK) && status.stx_nlink > 1; }

std::optional<Date> fileCreationDate(const struct statx& status) {
    const std::optional<Date> modified = modificationDate(status);
    if (status.stx_mask & STATX_BTIME) {
        const Date born = dateOf(status.stx_btime);
        return modified && *modified < born ? *modified : born;
    }
    return modified;
}

std::optional<std::string> pairedVideoName(int folderFd, std::string_view photoName) {
    if (mediaTypeOfName(photoName) != AssetMediaType::image) return std::nullopt;
    std::vector<std::string> videos;
    for (const std::string_view extension : liveVideoExtensions) {
        std::string candidate(baseOf(photoName));
        candidate += '.';
        candidate += extension;
        struct statx status {};
        if (::statx(folderFd, candidate.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &status) == 0 &&
            S_ISREG(status.stx_mode))
            videos.push_back(std::move(candidate));
    }
    if (videos.empty()) return std::nullopt;
    // Only then is the folder read: the video may belong to another photo of the same base name.
    std::unordered_map<std::string, std::string> pairs = livePairs(folderFd, videos);
    const auto found = pairs.find(std::string(photoName));
    if (found == pairs.end()) return std::nullopt;
    return std::move(found->second);
}

LibraryListing list(int rootFd, const ListingFilter& filter) {
    Walk walk(filter);
    walk.walk(rootFd);
    return std::move(walk.listing);
}

} // namespace tidlow::PicturesFolder
