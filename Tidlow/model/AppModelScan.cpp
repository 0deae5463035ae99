// AppModel's scan: listing a source in the background, publishing entries and sections on the main thread,
// and the operations that follow a change of tab and select whole groups.
#include <algorithm>
#include <unordered_map>

#include <QCoreApplication>
#include <QDir>
#include <QString>

#include "ChatBreakdown.h"
#include "DuplicateFinder.h"
#include "MediaScanner.h"
#include "ScanError.h"
#include "WhatsAppChatNames.h"
#include "model/AppModel.h"
#include "photos/PhotosSource.h"
#include "platform/Background.h"

namespace tidlow {

namespace fs = std::filesystem;

namespace {

std::string translated(const char* text) { return QCoreApplication::translate("AppModel", text).toStdString(); }

// The user's home folder, as Qt's file system layer reports it.
fs::path homeFolder() { return fs::path(QDir::homePath().toStdString()); }

// One pair per group whose keeper has an entry; extras without an entry are left out.
template <typename Item, typename KeyOf>
std::vector<DuplicateSection> duplicateSectionsOf(const std::vector<DuplicateGroup<Item>>& groups,
                                                  const std::vector<Entry>& entries,
                                                  const std::unordered_map<std::string, size_t>& indexOfId,
                                                  KeyOf keyOf) {
    std::vector<DuplicateSection> sections;
    sections.reserve(groups.size());
    for (const DuplicateGroup<Item>& group : groups) {
        const auto keeper = indexOfId.find(keyOf(group.keeper));
        if (keeper == indexOfId.end()) continue;
        DuplicateSection section{entries[keeper->second], {}};
        section.extras.reserve(group.extras.size());
        for (const Item& extra : group.extras)
            if (const auto found = indexOfId.find(keyOf(extra)); found != indexOfId.end())
                section.extras.push_back(entries[found->second]);
        sections.push_back(std::move(section));
    }
    return sections;
}

struct Listing {
    std::vector<MediaItem> items;
    std::vector<DuplicateGroup<MediaItem>> groups;
};

// The background half of a file scan: the media under `root` and their exact duplicates.
Listing listAndGroup(const fs::path& root) {
    Listing listing;
    listing.items = MediaScanner().scan(root);
    listing.groups = DuplicateFinder::fileGroups(listing.items);
    return listing;
}

std::unordered_map<std::string, size_t> indexById(const std::vector<Entry>& entries) {
    std::unordered_map<std::string, size_t> index;
    index.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) index.emplace(entries[i].id, i);
    return index;
}

} // namespace

QCoro::Task<> AppModel::scan() {
    if (!source_) co_return;
    const Source source = *source_;

    setPhase(Phase::working(
        QCoreApplication::translate("AppModel", "Looking through %1…")
            .arg(QString::fromStdString(source.displayLabel()))
            .toStdString()));
    setSelection({});
    setLastResult(std::nullopt);
    setSimilarSections(std::nullopt);
    setClutterSections(std::nullopt);
    // The running analysis (or the scan before) sees its flag set; this scan's analyses get a fresh one.
    analysisStop_->stop();
    setAnalysisStop(std::make_shared<StopFlag>());
    setChatSections({});
    setScanID(Uuid::random());
    if (const auto tabs = availableTabs(); std::find(tabs.begin(), tabs.end(), tab_) == tabs.end())
        setTab(Tab::duplicates);

    try {
        switch (source.kind()) {
        case Source::Kind::mac: co_await scanFiles(mediaFolder(*source.location(), homeFolder())); break;
        case Source::Kind::folder: co_await scanFiles(*source.folder()); break;
        case Source::Kind::photos: co_await scanPhotos(); break;
        }
    } catch (const ScanError& error) {
        if (error.errorCase() == ScanError::Case::accessDenied) {
            setPhase(Phase::needsFullDiskAccess());
        } else {
            setPhase(Phase::failed(
                QCoreApplication::translate("AppModel",
                                            "No WhatsApp media here. Is WhatsApp for Mac installed and signed in?\n%1")
                    .arg(QString::fromStdString(error.folder().string()))
                    .toStdString()));
        }
        co_return;
    } catch (const std::exception& error) {
        setPhase(Phase::failed(error.what()));
        co_return;
    } catch (...) {
        setPhase(Phase::failed(translated("The operation couldn’t be completed.")));
        co_return;
    }

    setPhase(Phase::ready());
    if (tab_ == Tab::similar) {
        startTask([this] { return findSimilar(); });
    } else if (tab_ == Tab::clutter) {
        startTask([this] { return findClutter(); });
    }
}

QCoro::Task<> AppModel::scanFiles(fs::path root) {
    const Listing listing = co_await runInBackground(TaskPriority::userInitiated, &listAndGroup, root);
    const std::vector<MediaItem>& items = listing.items;

    setPhotos({});
    std::unordered_map<std::string, MediaItem> files;
    files.reserve(items.size());
    for (const MediaItem& item : items) files.emplace(item.id(), item);
    setFiles(std::move(files));
    setSummary(ScanSummary::fromItems(items));

    // The source may have changed while the listing ran; the names follow the source chosen now.
    std::map<std::string, std::string> names;
    if (source_ && source_->kind() == Source::Kind::mac) {
        const fs::path database = WhatsAppChatNames::database(*source_->location(), homeFolder());
        names = co_await runInBackground(TaskPriority::standard, &WhatsAppChatNames::names, database);
    }
    const std::vector<ChatUsage> chats = ChatBreakdown::chats(items, root, names);

    std::unordered_map<std::string, const std::string*> chatNameOfPath;
    for (const ChatUsage& chat : chats) {
        if (chat.id.empty()) continue;
        for (const MediaItem& item : chat.items) chatNameOfPath.emplace(item.id(), &chat.name);
    }
    std::vector<Entry> entries;
    entries.reserve(items.size());
    FolderLocator folders(root);
    for (const MediaItem& item : items) {
        const std::string id = item.id();
        const auto chat = chatNameOfPath.find(id);
        entries.push_back(Entry::fromMediaItem(item, chat != chatNameOfPath.end() ? *chat->second
                                                                                  : folders.location(item.url)));
    }
    setAllEntries(std::move(entries));

    const std::unordered_map<std::string, size_t> indexOfId = indexById(allEntries_);
    setDuplicateSections(duplicateSectionsOf(listing.groups, allEntries_, indexOfId,
                                             [](const MediaItem& item) { return item.id(); }));

    std::vector<ChatSection> chatSections;
    chatSections.reserve(chats.size());
    for (const ChatUsage& chat : chats) {
        ChatSection section{chat.id, chat.name, {}};
        section.entries.reserve(chat.items.size());
        for (const MediaItem& item : chat.items)
            if (const auto found = indexOfId.find(item.id()); found != indexOfId.end())
                section.entries.push_back(allEntries_[found->second]);
        chatSections.push_back(std::move(section));
    }
    setChatSections(std::move(chatSections));

    if (tab_ == Tab::duplicates) {
        selectAllExtraCopies();
    } else {
        setSelection({});
    }
}

QCoro::Task<> AppModel::scanPhotos() {
    const std::vector<PhotoItem> items = co_await photosSource_->scan();
    setPhase(Phase::working(QCoreApplication::translate("AppModel", "Comparing %1 photos and videos…")
                                .arg(QString::number(items.size()))
                                .toStdString()));
    const std::vector<DuplicateGroup<PhotoItem>> groups = co_await photosSource_->duplicateGroups(items);

    setFiles({});
    std::unordered_map<std::string, PhotoItem> photos;
    photos.reserve(items.size());
    for (const PhotoItem& item : items) photos.emplace(item.localIdentifier, item);
    setPhotos(std::move(photos));
    std::vector<ScanSummary::KindAndSize> sizes;
    sizes.reserve(items.size());
    for (const PhotoItem& item : items) sizes.push_back({item.kind, item.size});
    setSummary(ScanSummary::fromSizes(sizes));

    std::vector<Entry> entries;
    entries.reserve(items.size());
    for (const PhotoItem& item : items) entries.push_back(Entry::fromPhotoItem(item));
    setAllEntries(std::move(entries));
    setDuplicateSections(duplicateSectionsOf(groups, allEntries_, indexById(allEntries_),
                                             [](const PhotoItem& item) { return item.localIdentifier; }));

    if (tab_ == Tab::duplicates) {
        selectAllExtraCopies();
    } else {
        setSelection({});
    }
}

void AppModel::tabChanged() {
    setLastResult(std::nullopt);
    if (tab_ == Tab::duplicates) {
        selectAllExtraCopies();
    } else {
        setSelection({});
    }
    if (tab_ == Tab::similar && !similarSections_) startTask([this] { return findSimilar(); });
    if (tab_ == Tab::clutter && !clutterSections_) startTask([this] { return findClutter(); });
}

void AppModel::selectAllExtraCopies() {
    std::set<std::string> ids;
    for (const DuplicateSection& section : duplicateSections_)
        for (const Entry& extra : section.extras) ids.insert(extra.id);
    setSelection(std::move(ids));
}

void AppModel::selectAllButBest() {
    std::set<std::string> ids;
    if (similarSections_)
        for (const SimilarSection& section : *similarSections_)
            for (const Entry& other : section.others) ids.insert(other.id);
    setSelection(std::move(ids));
}

void AppModel::finish(std::string message) { setLastResult(std::move(message)); }

} // namespace tidlow
