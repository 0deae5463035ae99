// Removing library items and replacing them by compressed copies, each through one confirmed library change.
#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <system_error>

#include "Compressor.h"
#include "Uuid.h"
#include "photos/LibraryPhotosSource.h"
#include "photos/PhotosSourceError.h"
#include "photos/PhotosSourceSteps.h"
#include "platform/Background.h"
#include "platform/UserTemporaryFolder.h"

namespace tidlow {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> identifiersOf(const std::vector<PhotoItem>& items) {
    std::vector<std::string> ids;
    ids.reserve(items.size());
    for (const PhotoItem& item : items) ids.push_back(item.localIdentifier);
    return ids;
}

/// The assets of the items to delete that may go, as listed, with the copies kept beside the extra copies
/// among them; and the identifiers of those that stay: an item no longer as the scan saw it (gone, replaced
/// or rewritten), and an extra copy none of whose kept copies still is. Asked before the confirmation, so that
/// it names only what may go; the library checks again when it makes the change.
struct Deletable {
    std::vector<PhotoAsset> assets;
    std::map<std::string, std::vector<PhotoAsset>> keptBeside;
    std::set<std::string> stayed;
};

Deletable deletableAssets(std::shared_ptr<PhotoLibrary> library, std::vector<PhotoItem> items,
                          PhotosSource::CopiesKept copiesKept) {
    std::vector<std::string> asked = identifiersOf(items);
    for (const auto& [going, kept] : copiesKept)
        for (const PhotoItem& item : kept) asked.push_back(item.localIdentifier);
    std::map<std::string, PhotoAsset> found;
    for (PhotoAsset& asset : library->assets(asked)) found.emplace(asset.localIdentifier, std::move(asset));
    const auto asScanned = [&](const PhotoItem& item) {
        const auto asset = found.find(item.localIdentifier);
        return asset != found.end() && isAsListed(asset->second, item);
    };
    Deletable deletable;
    for (const PhotoItem& item : items) {
        const auto kept = copiesKept.find(item.localIdentifier);
        if (!asScanned(item) ||
            (kept != copiesKept.end() && std::none_of(kept->second.begin(), kept->second.end(), asScanned))) {
            deletable.stayed.insert(item.localIdentifier);
            continue;
        }
        deletable.assets.push_back(listedAsset(item));
        if (kept != copiesKept.end())
            for (const PhotoItem& copy : kept->second)
                deletable.keptBeside[item.localIdentifier].push_back(listedAsset(copy));
    }
    return deletable;
}

/// Returns when the change was made; throws the library's error, or `nothingChanged` when it gave none.
void passOn(const ChangeOutcome& outcome) {
    if (outcome.succeeded) return;
    if (outcome.error) std::rethrow_exception(outcome.error);
    throw PhotosSourceError::nothingChanged();
}

/// One item whose compressed copy saves enough.
struct Shrunk {
    PhotoItem item;
    fs::path file;  ///< the copy, in the run folder
    int64_t saved = 0;
};

/// `prefix` and `name` as one file name that fits the file system's 255 bytes: the name's stem is shortened
/// (at a character boundary) and its extension kept, since the encoder goes by the extension.
std::string fittingName(const std::string& prefix, const std::string& name) {
    constexpr size_t limit = 255;
    if (prefix.size() + name.size() <= limit) return prefix + name;
    const size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    if (prefix.size() + extension.size() > limit) return prefix;
    std::string stem = name.substr(0, name.size() - extension.size());
    stem.resize(limit - prefix.size() - extension.size());
    while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) stem.pop_back();  // a tail byte
    if (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0x80)) stem.pop_back();  // its lead byte
    return prefix + stem + extension;
}

/// Removes the files it names when it goes, unless kept: the copies of an item leave the run folder as soon
/// as the item is done with, so that a batch never holds more than the copies that are to replace originals.
class ItemCopies {
public:
    ItemCopies(fs::path in, fs::path out) : in_(std::move(in)), out_(std::move(out)) {}
    ~ItemCopies() {
        std::error_code ignored;
        fs::remove(in_, ignored);
        if (!keepOut_) fs::remove(out_, ignored);
    }
    ItemCopies(const ItemCopies&) = delete;
    ItemCopies& operator=(const ItemCopies&) = delete;
    const fs::path& in() const { return in_; }
    const fs::path& out() const { return out_; }
    /// The compressed copy stays, to replace its original.
    void keepOut() { keepOut_ = true; }

private:
    fs::path in_;
    fs::path out_;
    bool keepOut_ = false;
};

/// Writes the item's original into the run folder and compresses it there. The copy when it saves at least
/// the compressor's minimum; nothing for an item that is not a photo or video, a Live Photo, an item whose
/// asset is gone or no longer as the scan saw it, or a copy that saves too little. A failure to write or
/// compress is logged. Only the copy returned stays in the run folder.
std::optional<Shrunk> shrinkOne(std::shared_ptr<PhotoLibrary> library, Compressor compressor, PhotoItem item,
                                fs::path runFolder, size_t number) {
    if (!isCompressible(item.kind)) return std::nullopt;
    const std::vector<PhotoAsset> found = library->assets({item.localIdentifier});
    if (found.empty() || found.front().isLivePhoto || !isAsListed(found.front(), item)) return std::nullopt;
    const std::optional<AssetResource> main = LibraryPhotosSource::mainResource(found.front());
    // A file with other names keeps its bytes under those: a copy in its place would free nothing.
    if (!main || main->hasOtherNames) return std::nullopt;
    // The position tells every item's files apart, also those of items with one original name.
    const std::string numbered = std::to_string(number) + "-";
    ItemCopies copies(runFolder / fittingName("in-" + numbered, main->originalFilename),
                      runFolder / fittingName("out-" + numbered, main->originalFilename));
    try {
        library->writeResource(*main, copies.in(), true);
        if (item.kind == MediaKind::video) compressor.compressVideo(copies.in(), copies.out());
        else compressor.compressImage(copies.in(), copies.out());
    } catch (const std::exception& error) {
        photosLogger().error("skipped {}: {}", privately(item.filename), error.what());
        return std::nullopt;
    }
    // A name given to the file while it was being compressed counts as much as one it had before.
    const std::optional<AssetResource> now = mainResourceOf(*library, item.localIdentifier);
    if (!now || now->hasOtherNames) return std::nullopt;
    std::error_code error;
    const auto beforeSize = fs::file_size(copies.in(), error);
    const int64_t before = error ? 0 : static_cast<int64_t>(beforeSize);
    const auto after = fs::file_size(copies.out(), error);
    if (error) return std::nullopt;
    const auto afterBytes = static_cast<int64_t>(after);
    if (afterBytes < 1 ||
        static_cast<double>(afterBytes) > static_cast<double>(before) * (1.0 - compressor.settings().minimumSaving))
        return std::nullopt;
    copies.keepOut();
    return Shrunk{std::move(item), copies.out(), before - afterBytes};
}

/// The change that puts each copy in the place of its asset: same name, date, place, favourite mark and
/// albums (those that accept added content); assets gone since are neither replaced nor deleted. Each asset
/// is deleted as listed, so that one changed by the time the change is made stays, and its copy is not made.
LibraryChange replacements(std::shared_ptr<PhotoLibrary> library, std::vector<Shrunk> shrunk) {
    std::vector<std::string> ids;
    for (const Shrunk& copy : shrunk) ids.push_back(copy.item.localIdentifier);
    LibraryChange change;
    std::map<std::string, PhotoAsset> replaced;
    for (PhotoAsset& asset : library->assets(ids)) replaced.emplace(asset.localIdentifier, asset);
    for (const Shrunk& copy : shrunk) {
        const auto asset = replaced.find(copy.item.localIdentifier);
        if (asset == replaced.end()) continue;
        const AssetDetails details = library->details(asset->second);
        AssetCreation creation;
        creation.file = copy.file;
        creation.originalFilename = copy.item.filename;
        creation.type = copy.item.kind == MediaKind::video ? ResourceType::video : ResourceType::photo;
        creation.creationDate = details.creationDate;
        creation.location = details.location;
        creation.favorite = details.favorite;
        creation.contentModified = details.contentModified;
        creation.access = details.access;
        for (PhotoAlbum& album : library->albumsContaining(asset->second))
            if (album.canAddContent) creation.albums.push_back(std::move(album));
        creation.replaces = copy.item.localIdentifier;
        change.creations.push_back(std::move(creation));
        change.deletions.push_back(listedAsset(copy.item));
    }
    return change;
}

/// Removes the run folder and whatever it still holds when the compression ends, however it ends. It lies in
/// the user's own temporary folder: it holds copies of private photos.
class RunFolder {
public:
    RunFolder() : path_(UserTemporaryFolder::makeFolder("Tidlow-" + Uuid::random().string())) {}
    ~RunFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

} // namespace

QCoro::Task<std::set<std::string>> LibraryPhotosSource::deleteItems(std::vector<PhotoItem> items,
                                                                    CopiesKept copiesKept) {
    // Arguments of an awaited call are named values moved in: GCC 12 may destroy a temporary of a co_await
    // expression twice.
    Deletable deletable = co_await runInBackground(TaskPriority::userInitiated, &deletableAssets, library_,
                                                   std::move(items), std::move(copiesKept));
    std::set<std::string> stayed = std::move(deletable.stayed);
    // Nothing left to delete asks nothing: every item stayed in place.
    if (deletable.assets.empty() && !stayed.empty()) co_return stayed;
    LibraryChange change;
    change.deletions = std::move(deletable.assets);
    change.keptBeside = std::move(deletable.keptBeside);
    const ChangeOutcome outcome = co_await library_->performChanges(std::move(change));
    passOn(outcome);
    stayed.insert(outcome.leftInPlace.begin(), outcome.leftInPlace.end());
    co_return stayed;
}

QCoro::Task<std::map<std::string, int64_t>> LibraryPhotosSource::compress(std::vector<PhotoItem> items,
                                                                          const Compressor& compressor) {
    const RunFolder runFolder;
    const Compressor ours = compressor;  // the caller's may not outlive the first suspension
    std::vector<Shrunk> shrunk;
    for (size_t i = 0; i < items.size(); ++i) {
        std::optional<Shrunk> copy = co_await runInBackground(TaskPriority::userInitiated, &shrinkOne, library_, ours,
                                                              items[i], runFolder.path(), i);
        if (copy) shrunk.push_back(std::move(*copy));
    }
    std::map<std::string, int64_t> saved;
    if (shrunk.empty()) co_return saved;
    std::map<std::string, int64_t> saving;
    for (const Shrunk& copy : shrunk) saving[copy.item.localIdentifier] += copy.saved;
    LibraryChange change = co_await runInBackground(TaskPriority::userInitiated, &replacements, library_, std::move(shrunk));
    // Only what the change replaced saved anything: not an asset gone before it, nor one it left in place.
    std::set<std::string> replacing;
    for (const PhotoAsset& asset : change.deletions) replacing.insert(asset.localIdentifier);
    const ChangeOutcome outcome = co_await library_->performChanges(std::move(change));
    passOn(outcome);
    for (const auto& [id, bytes] : saving)
        if (replacing.contains(id) && !outcome.leftInPlace.contains(id)) saved[id] = bytes;
    co_return saved;
}

} // namespace tidlow
