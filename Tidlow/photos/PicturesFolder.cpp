#include "photos/PicturesFolder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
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
#include "Parallel.h"
#include "TaskQueue.h"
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
    // errno tells the end from a failure only when cleared before each call: `each` may set it (allocating
    // memory can) without anything failing.
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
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

/// How many folders are read ahead of the walk at most, each holding its descriptor until the walk comes to
/// it; with `openFoldersKept`, the walk's bound on open descriptors.
constexpr size_t foldersReadAhead = 64;

/// How many files of a folder one task looks at: enough to outweigh handing the task over, few enough that a
/// large folder's files spread over every worker.
constexpr size_t filesPerTask = 32;

/// Whether the open folder's file system keeps inode numbers stable; true when it cannot be told.
bool keepsInodes(int folderFd) {
    struct statfs filesystem {};
    if (::fstatfs(folderFd, &filesystem) != 0) return true;
    return PicturesIdentifier::hasStableInodes(static_cast<int64_t>(filesystem.f_type));
}

/// What tells that a listed file was met before by another path.
struct FileIdentity {
    bool mountRoot = false;  ///< a single file mounted over this path
    bool linked = false;     ///< it has other names
    uint64_t device = 0;
    uint64_t inode = 0;
};

/// A file found to be an asset.
struct ListedFile {
    PhotoAsset asset;
    std::optional<Date> created;
    FileIdentity identity;
};

/// What a folder's reading keeps of one of its entries: a folder, or a file the filter asks for. Small, as a
/// large folder has thousands: what is found of a file is made by the worker that looks at it.
struct FolderEntry {
    std::string name;
    unsigned char type;  ///< DT_DIR for a folder (also once a DT_UNKNOWN entry is found to be one)
    AssetMediaType media = AssetMediaType::unknown;  ///< of a photo or video asked for
    std::unique_ptr<ListedFile> file = {};  ///< once looked at: nothing when it is no asset
};

struct FolderRead;
/// Subfolders read ahead, in the order of their folder's entries, with their positions there.
using ReadsAhead = std::deque<std::pair<size_t, std::shared_ptr<FolderRead>>>;

/// One folder as workers read it, ahead of the walk or while it waits: its own status and entries, the assets
/// of its files, and the first of its subfolders, so that the walk itself makes no system call for them.
struct FolderRead {
    Descriptor folder;  ///< invalid when it could not be opened
    std::string path;   ///< inside the library
    bool wholeBeneath = false;  ///< every photo and video in it is asked for
    bool opened = false;        ///< its status was read
    struct stat status {};
    bool listed = false;  ///< its entries were read
    bool canAddContent = false;
    bool stableInodes = true;  ///< its file system keeps inode numbers (identifiers carry them)
    std::vector<FolderEntry> entries;  ///< sorted by name; without the Live Photos' videos
    std::unordered_map<std::string, std::string> videoOfPhoto;  ///< the Live Photos here: photo to video
    std::atomic<int> unfinished{1};    ///< tasks still filling it (its subfolders' reads aside)

    std::mutex aheadLock;  ///< over what follows: the walk may drop the read while a worker reads ahead
    std::atomic<bool> abandoned{false};  ///< the walk will not come to it: its tasks stop
    ReadsAhead ahead;
    size_t aheadFrom = 0;  ///< the first entry not yet looked at for reading ahead
};

/// Whether a subfolder of this name is read: every volume's trash is no part of the library.
bool isWalkedFolder(const FolderEntry& entry) { return entry.type == DT_DIR && !isVolumeTrashName(entry.name); }

class Walk {
public:
    Walk(const ListingFilter& filter, const TakenDate& taken)
        : filter_(filter), taken_(taken), workers_(std::max(1, Parallel::workerCount())) {
        struct stat trash {};
        if (::stat(homeTrashFolder().c_str(), &trash) == 0) homeTrash_ = {trash.st_dev, trash.st_ino};
    }

    LibraryListing listing;

    /// Walks the library whose folder is open as `rootFd`, without recursion: the folders the walk is inside
    /// are a stack of levels. Workers read folders ahead of it (up to `foldersReadAhead`) and look at their
    /// files, so that folders and files are read side by side while the listing keeps the walk's order.
    void walk(int rootFd) {
        rootFd_ = rootFd;
        auto root = std::make_shared<FolderRead>();
        root->folder = Descriptor(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
        if (!root->folder) {
            ++unreadable_;
        } else {
            post(root);
            waitFor(*root);
            if (root->opened && isFirstMeeting(root->status))
                enter(*root, "", false, false);
            else
                dropReadsBeneath(*root);
        }
        while (!levels_.empty()) {
            Level& level = *levels_.back();
            if (!level.folder || level.next == level.entries.size()) {
                leave();
                continue;
            }
            visit(level, level.next++);
        }
        if (unreadable_ > 0)
            logger().error("could not read {} folders of the Pictures library; passed over", unreadable_);
    }

private:
    /// Whether the folder with this status is entered for the first time: a folder mounted a second time, or
    /// the library mounted inside itself, is walked once.
    bool isFirstMeeting(const struct stat& status) { return met_.insert({status.st_dev, status.st_ino}).second; }

    /// A folder the walk is inside: its entries, and how far the walk has come through them.
    struct Level {
        Descriptor folder;  ///< closed while the walk is far below it (see `openFoldersKept`)
        dev_t device = 0;
        ino_t inode = 0;
        size_t pathLength = 0;  ///< of `path_` while the walk is in this folder
        std::vector<FolderEntry> entries;
        size_t next = 0;
        bool isAlbum = false;
        bool wholeBeneath = false;  ///< it or a folder above it is an album the filter asks for whole
        ReadsAhead ahead;      ///< its subfolders read ahead and not yet come to
        size_t aheadFrom = 0;  ///< the first entry not yet looked at for reading ahead
    };

    /// Enters the folder just read; `read` is done and its status was checked by the caller.
    void enter(FolderRead& read, std::string_view name, bool isAlbum, bool wholeBeneath) {
        auto level = std::make_unique<Level>();
        level->device = read.status.st_dev;
        level->inode = read.status.st_ino;
        if (!name.empty()) {
            if (!path_.empty()) path_ += '/';
            path_ += name;
        }
        level->pathLength = path_.size();
        level->isAlbum = isAlbum;
        level->wholeBeneath = wholeBeneath;
        if (isAlbum) open_.push_back(listing.albums.size() - 1);
        if (!read.listed) ++unreadable_;
        level->entries = std::move(read.entries);
        level->folder = std::move(read.folder);
        {
            const std::lock_guard guard(read.aheadLock);
            level->ahead = std::move(read.ahead);
            level->aheadFrom = read.aheadFrom;
        }
        levels_.push_back(std::move(level));
        if (levels_.size() > openFoldersKept) levels_[levels_.size() - 1 - openFoldersKept]->folder = Descriptor();
        readAhead(*levels_.back());
    }

    /// Leaves the deepest folder. A folder above it that was closed on the way down is opened again through
    /// "..", else (a folder that may be listed but not entered) by its names from the library's top, and only
    /// when it still is the same folder; had it been moved meanwhile, the rest of it is passed over.
    void leave() {
        const std::unique_ptr<Level> done = std::move(levels_.back());
        levels_.pop_back();
        for (const auto& [position, read] : done->ahead) {  // left when the rest of it was passed over
            --readsAhead_;
            dropReadsBeneath(*read);
        }
        if (done->isAlbum) open_.pop_back();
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

    void visit(Level& level, size_t position) {
        FolderEntry& entry = level.entries[position];
        if (entry.type != DT_DIR) {
            if (entry.file && !isSecondPath(entry.file->identity)) addAsset(std::move(*entry.file));
            return;
        }
        if (!isWalkedFolder(entry)) return;
        std::shared_ptr<FolderRead> read;
        if (!level.ahead.empty() && level.ahead.front().first == position) {
            read = std::move(level.ahead.front().second);
            level.ahead.pop_front();
            --readsAhead_;
        } else {  // not read ahead, since as many folders as may be were: read now
            level.aheadFrom = std::max(level.aheadFrom, position + 1);
            read = startReading(level.folder.get(), path_, level.wholeBeneath, entry.name);
        }
        readAhead(level);
        waitFor(*read);
        if (!read->folder) {
            ++unreadable_;
            return;
        }
        if (!read->opened || isHomeTrash(read->status) || !isFirstMeeting(read->status)) {
            dropReadsBeneath(*read);
            return;
        }
        listing.albums.push_back({{PicturesIdentifier::ofAlbum(read->path), entry.name, read->canAddContent}, {}});
        enter(*read, entry.name, true, read->wholeBeneath);  // `level` and `entry` are not used past this point
    }

    /// Opens the subfolder `name` of the open folder at `folderPath` and has a worker read it.
    std::shared_ptr<FolderRead> startReading(int folderFd, std::string_view folderPath, bool wholeBeneath,
                                             const std::string& name) {
        auto read = std::make_shared<FolderRead>();
        read->folder = Descriptor(::openat(folderFd, name.c_str(), folderFlags | O_NOFOLLOW));
        read->path = joined(folderPath, name);
        read->wholeBeneath = wholeBeneath || (filter_.wholeAlbum && filter_.wholeAlbum(name));
        if (read->folder)
            post(read);
        else
            read->unfinished = 0;
        return read;
    }

    /// Takes one of the `foldersReadAhead` places for a folder read ahead, when one is free.
    bool mayReadAhead() {
        size_t reads = readsAhead_.load();
        while (reads < foldersReadAhead)
            if (readsAhead_.compare_exchange_weak(reads, reads + 1)) return true;
        return false;
    }

    /// Starts reading the subfolders among `entries` of the open folder at `folderPath`, from the entry `from`
    /// on, while places are free; `keep(position, read)` takes each, and stops there when it returns false.
    /// `from` ends at the first entry not looked at.
    template <typename Keep>
    void readSubfolders(const std::vector<FolderEntry>& entries, size_t& from, int folderFd,
                        std::string_view folderPath, bool wholeBeneath, Keep keep) {
        for (; from < entries.size(); ++from) {
            const FolderEntry& entry = entries[from];
            if (!isWalkedFolder(entry)) continue;
            if (!mayReadAhead()) return;
            if (!keep(from, startReading(folderFd, folderPath, wholeBeneath, entry.name))) return;
        }
    }

    /// Starts reading the deepest folder's next subfolders while places are free.
    void readAhead(Level& level) {
        readSubfolders(level.entries, level.aheadFrom, level.folder.get(), path_, level.wholeBeneath,
                       [&level](size_t position, std::shared_ptr<FolderRead> read) {
                           level.ahead.emplace_back(position, std::move(read));
                           return true;
                       });
    }

    /// Stops the workers on the read's folder and lets go of the folders read ahead beneath it: the walk will
    /// come to none of them.
    void dropReadsBeneath(FolderRead& read) {
        ReadsAhead beneath;
        {
            const std::lock_guard guard(read.aheadLock);
            read.abandoned = true;
            beneath.swap(read.ahead);
        }
        for (const auto& [position, below] : beneath) {
            --readsAhead_;
            dropReadsBeneath(*below);
        }
    }

    /// Waits until the folder is read, helping the workers meanwhile.
    void waitFor(const FolderRead& read) {
        workers_.runUntil([&read] { return read.unfinished.load() == 0; });
    }

    void post(const std::shared_ptr<FolderRead>& read) {
        workers_.post([this, read] { readFolder(read); });
    }

    // On a worker: the folder's status and entries; then the first of its subfolders, and its files in tasks
    // of their own, so that a large folder's spread over all workers. (Those tasks settle the type of entries
    // the folder left unknown: the subfolders are chosen before they start.)
    void readFolder(const std::shared_ptr<FolderRead>& read) {
        if (!read->abandoned && ::fstat(read->folder.get(), &read->status) == 0) {
            read->opened = true;
            if (!isHomeTrash(read->status)) {
                readEntries(*read);
                readSubfoldersAhead(*read);
                for (size_t begin = 0; begin < read->entries.size(); begin += filesPerTask) {
                    const size_t end = std::min(begin + filesPerTask, read->entries.size());
                    ++read->unfinished;
                    workers_.post([this, read, begin, end] {
                        lookAtFiles(*read, begin, end);
                        --read->unfinished;
                    });
                }
            }
        }
        --read->unfinished;
    }

    // Only what the filter asks for is kept (and sorted): folders, entries of unknown type and the files asked
    // for. Hidden entries are no part of the library. Only a regular file is a Live Photo's video.
    void readEntries(FolderRead& read) {
        const int fd = read.folder.get();
        read.canAddContent = ::faccessat(fd, ".", W_OK, AT_EACCESS) == 0;
        read.stableInodes = keepsInodes(fd);
        std::vector<std::string> videos;
        read.listed = forEachEntry(fd, [&](std::string_view name, unsigned char type) {
            if (name.front() == '.') return;
            if (isLiveVideoName(name) && isRegularEntry(fd, name, type)) videos.emplace_back(name);
            if (type == DT_DIR) {
                read.entries.push_back({std::string(name), type});
            } else if (type == DT_REG || type == DT_UNKNOWN) {
                const AssetMediaType media = wantedMedia(read, name);
                if (type == DT_UNKNOWN || media != AssetMediaType::unknown)
                    read.entries.push_back({std::string(name), type, media});
            }
        });
        if (!read.listed) {
            read.entries.clear();
            return;
        }
        // Most folders have no videos that may pair, and then pairing costs nothing.
        if (!videos.empty()) {
            read.videoOfPhoto = livePairs(fd, videos);
            std::unordered_set<std::string_view> paired;
            for (const auto& [photo, video] : read.videoOfPhoto) paired.insert(video);
            std::erase_if(read.entries, [&](const FolderEntry& entry) { return paired.count(entry.name) > 0; });
        }
        std::sort(read.entries.begin(), read.entries.end(),
                  [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    }

    /// Starts reading the read folder's first subfolders while places are free. (An entry of unknown type
    /// found to be a folder later is read when the walk comes to it.)
    void readSubfoldersAhead(FolderRead& read) {
        size_t from = 0;
        readSubfolders(read.entries, from, read.folder.get(), read.path, read.wholeBeneath,
                       [&](size_t position, std::shared_ptr<FolderRead> below) {
                           const std::lock_guard guard(read.aheadLock);
                           if (read.abandoned) {  // the walk let go of this folder meanwhile
                               --readsAhead_;
                               below->abandoned = true;
                               return false;
                           }
                           read.ahead.emplace_back(position, std::move(below));
                           return true;
                       });
        const std::lock_guard guard(read.aheadLock);
        read.aheadFrom = from;
    }

    /// The kind of a photo or video of this name asked for in the folder; unknown for anything else.
    AssetMediaType wantedMedia(const FolderRead& read, std::string_view name) const {
        if (!read.wholeBeneath && filter_.fileName && !filter_.fileName(name)) return AssetMediaType::unknown;
        return mediaTypeOfName(name);
    }

    // On a worker: the assets of the files among `read.entries[begin, end)`.
    void lookAtFiles(FolderRead& read, size_t begin, size_t end) {
        for (size_t i = begin; i < end && !read.abandoned; ++i) {
            FolderEntry& entry = read.entries[i];
            if (entry.type == DT_REG || entry.type == DT_UNKNOWN) lookAtFile(read, entry);
        }
    }

    void lookAtFile(const FolderRead& read, FolderEntry& entry) {
        const int fd = read.folder.get();
        struct statx status {};
        Descriptor file;
        // A photo's date may be in its content, so it is opened, and its status read through the open file; a
        // video's date is its file's, read without opening it.
        if (entry.type == DT_REG && entry.media == AssetMediaType::image) {
            file = Descriptor(::openat(fd, entry.name.c_str(), fileFlags));
            if (file && ::statx(file.get(), "", AT_EMPTY_PATH, statxMask, &status) != 0) file = Descriptor();
        }
        if (!file &&
            ::statx(fd, entry.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, statxMask, &status) != 0)
            return;
        if (S_ISDIR(status.stx_mode)) {
            entry.type = DT_DIR;
            return;
        }
        if (!S_ISREG(status.stx_mode) || entry.media == AssetMediaType::unknown) return;
        entry.type = DT_REG;
        if (entry.media == AssetMediaType::image && !file) file = Descriptor(::openat(fd, entry.name.c_str(), fileFlags));
        std::optional<Date> taken;
        if (file && entry.media == AssetMediaType::image) taken = taken_(file.get());
        auto listed = std::make_unique<ListedFile>();
        listed->created = taken ? taken : fileCreationDate(status);
        std::optional<std::string> pairedVideo;
        if (const auto paired = read.videoOfPhoto.find(entry.name); paired != read.videoOfPhoto.end())
            pairedVideo = paired->second;
        listed->asset = fileAsset(fd,
                                  PicturesIdentifier::ofAsset(joined(read.path, entry.name),
                                                              read.stableInodes ? std::optional<uint64_t>(status.stx_ino)
                                                                                : std::nullopt),
                                  entry.name, entry.media, status, pairedVideo);
        listed->identity = {(status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                              (status.stx_attributes & STATX_ATTR_MOUNT_ROOT),
                          hasOtherNames(status) && (status.stx_mask & STATX_INO),
                          makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino};
        entry.file = std::move(listed);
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
    bool isSecondPath(const FileIdentity& file) {
        if (file.mountRoot) return true;
        return file.linked && !met_.insert({file.device, file.inode}).second;
    }

    void addAsset(ListedFile file) {
        const size_t position = listing.assets.size();
        listing.assets.push_back(std::move(file.asset));
        listing.creationDates.push_back(file.created);
        for (const size_t album : open_) listing.albums[album].members.push_back(position);
    }

    const ListingFilter& filter_;
    const TakenDate& taken_;
    std::set<std::pair<uint64_t, uint64_t>> met_;  // device and inode of the folders and linked files met
    std::optional<std::pair<uint64_t, uint64_t>> homeTrash_;  // device and inode of the user's Trash
    std::vector<size_t> open_;   // the albums the walk is inside, outermost first
    std::vector<std::unique_ptr<Level>> levels_;  // the folders the walk is inside, outermost first
    std::atomic<size_t> readsAhead_{0};  // folders read ahead (each holding its descriptor) and not yet come to
    size_t unreadable_ = 0;      // folders, or rests of folders, that could not be read
    int rootFd_ = -1;            // the library's top, open for the whole walk
    std::string path_;           // of the deepest folder the walk is in, inside the library (one string for all
                                 // levels, so a deep walk does not hold every path above it again)
    TaskQueue workers_;          // last: stopped first, before anything its tasks use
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

PhotoAsset fileAsset(int folderFd, std::string identifier, const std::string& name, AssetMediaType media,
                     const struct statx& status, const std::optional<std::string>& pairedVideo) {
    PhotoAsset asset;
    asset.localIdentifier = std::move(identifier);
    asset.mediaType = media;
    asset.isLivePhoto = pairedVideo.has_value();
    asset.resources.push_back({asset.localIdentifier,
                               asset.mediaType == AssetMediaType::video ? ResourceType::video : ResourceType::photo,
                               name, static_cast<int64_t>(status.stx_size), modificationDate(status),
                               hasOtherNames(status)});
    if (pairedVideo) asset.resources.push_back(pairedVideoResource(folderFd, asset.localIdentifier, *pairedVideo));
    return asset;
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

LibraryListing list(int rootFd, const ListingFilter& filter, const TakenDate& taken) {
    Walk walk(filter, taken);
    walk.walk(rootFd);
    return std::move(walk.listing);
}

} // namespace tidlow::PicturesFolder
