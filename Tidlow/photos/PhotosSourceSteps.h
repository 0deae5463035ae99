#pragma once
// What the operations of LibraryPhotosSource share; for its own source files only.
#include <optional>
#include <string>

#include "Log.h"
#include "photos/PhotoItem.h"
#include "photos/PhotoLibrary.h"

namespace tidlow {

/// The folder of one source's preview files, inside the user's own temporary folder. Removed with
/// everything in it when its last owner lets go: the source, or a preview still being written when the source
/// goes (the program quits meanwhile), so that no copy of a private photo outlives them.
class PreviewFolder {
public:
    PreviewFolder();
    ~PreviewFolder();
    PreviewFolder(const PreviewFolder&) = delete;
    PreviewFolder& operator=(const PreviewFolder&) = delete;
    /// Its name inside the user's temporary folder.
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

/// The log of the Photos source (category "photos").
const Logger& photosLogger();

/// The main resource of the asset that has the identifier now; nothing when no asset has it or it has no
/// resources.
std::optional<AssetResource> mainResourceOf(const PhotoLibrary& library, const std::string& localIdentifier);

/// The item's asset as the listing showed it, what a change deletes: its identifier and its listed resources
/// (an item made without a listing stands for its main resource alone, at its size).
PhotoAsset listedAsset(const PhotoItem& item);

/// Whether the asset as fetched now still has the item's main resource as listed: its size and, where the
/// listing gave it, its modification time.
bool isAsListed(const PhotoAsset& now, const PhotoItem& item);

} // namespace tidlow
