// AppModel's trash and compression actions: the file work runs off the main thread; the records, the
// messages and the rescan that follows are made on it.
#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <utility>

#include <QCoreApplication>
#include <QPointer>
#include <QString>

#include "CleaningRecord.h"
#include "FileTrasher.h"
#include "MediaScanner.h"
#include "model/AppModel.h"
#include "model/CleaningLog.h"
#include "model/Formatting.h"
#include "photos/PhotosSource.h"
#include "platform/Background.h"

namespace tidlow {

namespace fs = std::filesystem;

namespace {

// Named apart from QObject::tr, which would look the text up under another context inside the model.
QString localized(const char* text) { return QCoreApplication::translate("AppModel", text); }

/// A count in decimal digits without grouping, as the trash and compression texts write it.
QString plainCount(int64_t count) { return QString::number(count); }

QString qtext(const std::string& text) { return QString::fromStdString(text); }

CleaningRecord newRecord(CleaningRecord::Action action, const Entry& entry, std::string place, int64_t bytes,
                         std::optional<std::string> originalPath = std::nullopt,
                         std::optional<std::string> trashPath = std::nullopt) {
    return CleaningRecord(action, entry.name, std::move(place), bytes, std::move(originalPath), std::move(trashPath),
                          Date::now(), Uuid::random());
}

/// The description the user sees of an error of the Photos library.
std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return localized("The operation couldn’t be completed.").toStdString();
    }
}

/// The background half of compressing one file. A file replaced or rewritten since the scan is left alone:
/// its saving would be measured against the old size, and the copy would get the old file's date.
CompressionOutcome compressIfUnchanged(Compressor compressor, MediaItem item) {
    if (!MediaScanner::isInPlace(item)) return CompressionOutcome::skipped("Changed since the scan");
    return compressor.compressInPlace(item);
}

/// For each copy of a duplicate group that is to go, the copies of its group that stay: it goes only while
/// one of them is still as the scan saw it, so that the last copy of a content never goes as an "extra"
/// (its keeper deleted or rewritten since the scan). A group that goes whole is the user's choice. `items` is
/// the scan's table of files or library items by id.
template <typename Items>
std::map<std::string, std::vector<typename Items::mapped_type>> copiesKeptOf(
    const std::vector<DuplicateSection>& sections, const std::set<std::string>& going, const Items& items) {
    std::map<std::string, std::vector<typename Items::mapped_type>> kept;
    for (const DuplicateSection& section : sections) {
        std::vector<const Entry*> members{&section.keeper};
        for (const Entry& extra : section.extras) members.push_back(&extra);
        const auto goes = [&going](const Entry* member) { return going.contains(member->id); };
        // Nothing of the group goes, or all of it: no copy is an extra beside one that stays. (An empty list of
        // kept copies would read as "no kept copy is left" and keep the whole group in place.)
        if (std::none_of(members.begin(), members.end(), goes) || std::all_of(members.begin(), members.end(), goes))
            continue;
        std::vector<typename Items::mapped_type> staying;
        for (const Entry* member : members)
            if (!goes(member))
                if (const auto item = items.find(member->id); item != items.end()) staying.push_back(item->second);
        for (const Entry* member : members)
            if (going.contains(member->id)) kept[member->id] = staying;
    }
    return kept;
}

/// The sentence that tells how many selected items changed since the scan and so were left alone.
QString changedSinceScanText(int64_t count) {
    return localized("%1 changed since the scan and stayed in place.").arg(plainCount(count));
}

} // namespace

QCoro::Task<> AppModel::addToHistory(std::vector<CleaningRecord> records) {
    return CleaningLog::shared().add(std::move(records));
}

QCoro::Task<> AppModel::rescanKeepingMessage() {
    const std::optional<std::string> message = lastResult_;
    const QPointer<AppModel> alive(this);
    co_await scan();
    if (alive) setLastResult(message);
}

QCoro::Task<> AppModel::trashSelected() { co_await moveSelectedToTrash(); }

QCoro::Task<std::optional<std::string>> AppModel::moveSelectedToTrash() {
    // The selection is read once: a scan that publishes while the action runs must not change what it moves.
    const std::vector<Entry> entries = selectedEntries();
    if (entries.empty()) co_return std::nullopt;
    const auto n = static_cast<int64_t>(entries.size());
    const bool fromPhotos = source_ == Source::photos();
    setPhase(Phase::working(localized("Moving %1 items to the Trash…").arg(plainCount(n)).toStdString()));
    // The model may be destroyed while the files move: what was moved is still recorded in the history, and
    // nothing of the model is touched.
    const QPointer<AppModel> alive(this);

    std::string message;
    if (fromPhotos) {
        std::vector<PhotoItem> items;
        std::set<std::string> going;
        for (const Entry& entry : entries) {
            if (const auto found = photos_.find(entry.id); found != photos_.end()) {
                items.push_back(found->second);
                going.insert(entry.id);
            }
        }
        PhotosSource::CopiesKept copiesKept = copiesKeptOf(*duplicateSections_, going, photos_);
        std::set<std::string> stayed;
        std::exception_ptr failure;
        const std::shared_ptr<PhotosSource> source = photosSource_;
        try {
            stayed = co_await source->deleteItems(std::move(items), std::move(copiesKept));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (alive) setPhase(Phase::failed(describe(failure)));
            co_return std::nullopt;
        }

        std::vector<CleaningRecord> records;
        int64_t bytes = 0;
        for (const Entry& entry : entries) {
            // Only what moved: not an entry whose item the scan no longer has, nor one the library left in place.
            if (!going.contains(entry.id) || stayed.contains(entry.id)) continue;
            records.push_back(newRecord(CleaningRecord::Action::removedFromPhotos, entry, "Pictures", entry.size));
            bytes += entry.size;
        }
        const auto removed = static_cast<int64_t>(records.size());
        co_await addToHistory(std::move(records));
        QString text = localized("Removed %1 items from Pictures (%2). They are in the Trash, from where you can restore them.")
                           .arg(plainCount(removed), qtext(formatBytes(bytes)));
        if (!stayed.empty()) text += " " + changedSinceScanText(static_cast<int64_t>(stayed.size()));
        message = text.toStdString();
    } else {
        std::vector<std::pair<Entry, MediaItem>> found;
        std::vector<MediaItem> items;
        std::set<std::string> going;
        for (const Entry& entry : entries) {
            if (const auto item = files_->find(entry.id); item != files_->end()) {
                found.emplace_back(entry, item->second);
                items.push_back(item->second);
                going.insert(entry.id);
            }
        }
        FileTrasher::CopiesKept copiesKept = copiesKeptOf(*duplicateSections_, going, *files_);
        const FileTrasher::Result result = co_await runInBackground(TaskPriority::standard, &FileTrasher::trash,
                                                                    std::move(items), std::move(copiesKept));

        std::vector<CleaningRecord> records;
        for (const auto& [entry, item] : found) {
            const std::string path = item.id();
            if (const auto place = result.inTrash.find(path); place != result.inTrash.end())
                records.push_back(newRecord(CleaningRecord::Action::trashed, entry, entry.location, entry.size, path,
                                            place->second.string()));
        }
        co_await addToHistory(std::move(records));
        QString text = localized("Moved %1 files to the Trash, freeing %2 once you empty it.")
                           .arg(plainCount(result.trashedCount), qtext(formatBytes(result.bytesFreed)));
        if (const auto failed = static_cast<int64_t>(result.failures.size()); failed >= 1)
            text += " " + localized("%1 could not be moved.").arg(plainCount(failed));
        if (const auto changed = static_cast<int64_t>(result.changedSinceScan.size()); changed >= 1)
            text += " " + changedSinceScanText(changed);
        message = text.toStdString();
    }

    if (!alive) co_return std::nullopt;
    finish(message);
    co_await rescanKeepingMessage();
    co_return message;
}

QCoro::Task<> AppModel::compressSelected() {
    std::vector<Entry> entries;
    for (Entry& entry : selectedEntries())
        if (isCompressible(entry.kind)) entries.push_back(std::move(entry));
    if (entries.empty()) co_return;
    const auto n = static_cast<int64_t>(entries.size());
    const bool fromPhotos = source_ == Source::photos();
    setPhase(Phase::working(localized("Compressing %1 photos and videos…").arg(plainCount(n)).toStdString()));
    // As for the trash: a destroyed model still gets the replaced files recorded, and is not touched.
    const QPointer<AppModel> alive(this);

    std::string message;
    if (fromPhotos) {
        std::vector<PhotoItem> items;
        for (const Entry& entry : entries)
            if (const auto found = photos_.find(entry.id); found != photos_.end()) items.push_back(found->second);
        std::map<std::string, int64_t> saved;
        std::exception_ptr failure;
        const std::shared_ptr<PhotosSource> source = photosSource_;
        const Compressor compressor = compressor_;  // the source uses it after the model may be gone
        const auto asked = static_cast<int64_t>(items.size());
        try {
            saved = co_await source->compress(std::move(items), compressor);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (alive) setPhase(Phase::failed(describe(failure)));
            co_return;
        }

        std::vector<CleaningRecord> records;
        for (const Entry& entry : entries)
            if (const auto bytes = saved.find(entry.id); bytes != saved.end())
                records.push_back(
                    newRecord(CleaningRecord::Action::compressedInPhotos, entry, "Pictures", bytes->second));
        co_await addToHistory(std::move(records));
        int64_t total = 0;
        for (const auto& [id, bytes] : saved) total += bytes;
        QString text = localized("Compressed %1 in Pictures, saving %2. Originals are in the Trash.")
                           .arg(qtext(formatFileCount(static_cast<int64_t>(saved.size()))), qtext(formatBytes(total)));
        // Worded as for the folders: how many items stayed as they were, and why.
        const int64_t skipped = asked - static_cast<int64_t>(saved.size());
        if (skipped >= 1)
            text += " " + localized("%1 were already small or couldn't be compressed.").arg(plainCount(skipped));
        message = text.toStdString();
    } else {
        int64_t compressed = 0;
        int64_t bytesSaved = 0;
        int64_t skipped = 0;
        for (int64_t i = 0; i < n && alive; ++i) {
            const Entry& entry = entries[static_cast<size_t>(i)];
            // Looked up now, not at the start: a scan published meanwhile knows the file better.
            const auto found = files_->find(entry.id);
            if (found == files_->end()) continue;
            const MediaItem item = found->second;
            setPhase(Phase::working(localized("Compressing %1 of %2: %3")
                                        .arg(plainCount(i + 1), plainCount(n), qtext(entry.name))
                                        .toStdString()));

            std::optional<CompressionOutcome> outcome;
            try {
                outcome = co_await runInBackground(TaskPriority::standard, &compressIfUnchanged, compressor_, item);
            } catch (...) {
                // The reason is not shown: the file counts as one that could not be compressed.
            }
            const CompressionOutcome::Replaced* replaced = outcome ? outcome->asReplaced() : nullptr;
            if (!replaced) {
                ++skipped;
                continue;
            }
            bytesSaved += replaced->bytesSaved;
            ++compressed;
            // Recorded at once, so that the history holds each replacement from the moment it is made.
            std::optional<std::string> trashPath;
            if (replaced->originalInTrash) trashPath = replaced->originalInTrash->string();
            // Built before the co_await: GCC 12 cannot keep a braced list alive across one.
            std::vector<CleaningRecord> records;
            records.push_back(newRecord(CleaningRecord::Action::compressed, entry, entry.location, replaced->bytesSaved,
                                        item.id(), std::move(trashPath)));
            co_await addToHistory(std::move(records));
        }
        QString text = localized("Compressed %1 files, saving %2 once you empty the Trash (originals are there).")
                           .arg(plainCount(compressed), qtext(formatBytes(bytesSaved)));
        if (skipped >= 1)
            text += " " + localized("%1 were already small or couldn't be compressed.").arg(plainCount(skipped));
        message = text.toStdString();
    }

    if (!alive) co_return;
    finish(message);
    co_await rescanKeepingMessage();
}

} // namespace tidlow
