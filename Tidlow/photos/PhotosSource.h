#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "ClutterKind.h"
#include "DuplicateGroup.h"
#include "photos/PhotoItem.h"
#include "platform/Picture.h"

namespace tidlow {

class Compressor;

/// The WhatsApp items of the Photos library as a source, as the model and the thumbnails use it. Every
/// operation starts on the main thread and hands its long work to the background itself. Abstract so that
/// the model can run where no photo library is reachable.
class PhotosSource {
public:
    /// Progress of a long measurement as (done, total); may be called from any thread.
    using Progress = std::function<void(int64_t done, int64_t total)>;
    /// Answers true once the measurement should stop; may be called from any thread.
    using StopTest = std::function<bool()>;
    /// What saving library originals gives: the number of files written and their bytes.
    struct ExportResult {
        int64_t count = 0;
        int64_t bytes = 0;
        bool operator==(const ExportResult&) const = default;
    };

    virtual ~PhotosSource() = default;

    /// Asks for access, then lists the library's WhatsApp items. Throws `PhotosSourceError::denied()` when
    /// access is not granted.
    virtual QCoro::Task<std::vector<PhotoItem>> scan() = 0;
    /// The exact duplicates among `items`, in the duplicate finder's order. Never throws.
    virtual QCoro::Task<std::vector<DuplicateGroup<PhotoItem>>> duplicateGroups(std::vector<PhotoItem> items) = 0;
    /// The clutter kinds of each measured photo, by local identifier. Never throws.
    virtual QCoro::Task<std::map<std::string, std::set<ClutterKind>>> clutter(std::vector<PhotoItem> items,
                                                                             Progress progress,
                                                                             StopTest shouldStop) = 0;
    /// The look-alike groups, as lists of local identifiers. Never throws.
    virtual QCoro::Task<std::vector<std::vector<std::string>>> similarGroups(std::vector<PhotoItem> items,
                                                                            Progress progress,
                                                                            StopTest shouldStop) = 0;
    /// For each item that goes as an extra copy of a duplicate group, the items of its group that stay.
    using CopiesKept = std::map<std::string, std::vector<PhotoItem>>;
    /// Deletes the items from the library in one change (they go to its Recently Deleted album), each with the
    /// resources the scan listed for it. An item goes only while it is still as the scan saw it (size and
    /// modification time), and an item of `copiesKept` only while one of the items that stay still is too, so
    /// that the last copy of a content never goes as an extra; both are checked again when the change is made,
    /// after the confirmation. The others stay in place and their local identifiers are returned. Throws the
    /// library's error, or `PhotosSourceError::nothingChanged()`.
    virtual QCoro::Task<std::set<std::string>> deleteItems(std::vector<PhotoItem> items, CopiesKept copiesKept) = 0;
    /// Replaces the items by compressed copies made with `compressor`; the bytes saved by local identifier of
    /// every replaced item. An item no longer as the scan saw it when the change is made is not replaced.
    /// Throws when the library change fails.
    virtual QCoro::Task<std::map<std::string, int64_t>> compress(std::vector<PhotoItem> items,
                                                                 const Compressor& compressor) = 0;
    /// Saves the originals of the items into `folder`. Never throws.
    virtual QCoro::Task<ExportResult> exportOriginals(std::vector<PhotoItem> items, std::filesystem::path folder) = 0;
    /// A picture of the item about `side` pixels on its shorter side; nothing when none can be made.
    virtual QCoro::Task<std::optional<Picture>> thumbnail(std::string localIdentifier, double side) = 0;
    /// A file holding the item's content, for the preview; nothing when none can be made.
    virtual QCoro::Task<std::optional<std::filesystem::path>> exportForPreview(std::string localIdentifier) = 0;
};

} // namespace tidlow
