// AppModel's saving of copies: the folder panel, the copies made off the main thread, the one history record
// of a batch, and saving before moving to the Trash.
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QString>

#include "CleaningRecord.h"
#include "FileExporter.h"
#include "model/AppModel.h"
#include "model/DisplayPath.h"
#include "model/Formatting.h"
#include "photos/PhotosSource.h"
#include "platform/Background.h"
#include "platform/SaveFolderChooser.h"

namespace tidlow {

namespace fs = std::filesystem;

namespace {

// Named apart from QObject::tr, which would look the text up under another context inside the model.
QString localized(const char* text) { return QCoreApplication::translate("AppModel", text); }

QString qtext(const std::string& text) { return QString::fromStdString(text); }

/// The folder's last path component, as the saving text names it.
std::string lastComponent(const fs::path& folder) {
    const fs::path plain(plainPath(folder));
    return plain.has_filename() ? plain.filename().string() : plain.string();
}

/// One copy per selected file, into the sub-folder of its chat or folder; a file at the top of the scanned
/// folder goes straight into the chosen one.
FileExporter::Job jobFor(const Entry& entry, const MediaItem& item) {
    FileExporter::Job job{item.url, std::nullopt};
    if (entry.location != "/") job.folder = entry.location;
    return job;
}

} // namespace

void AppModel::setSaveFolderChooser(std::shared_ptr<SaveFolderChooser> chooser) {
    saveFolderChooser_ = std::move(chooser);
}

std::optional<fs::path> AppModel::chooseSaveFolder(int64_t count) {
    // Without a panel (the window hands the model one) there is nowhere to save: as if cancelled.
    if (!saveFolderChooser_) return std::nullopt;
    // Held here: the panel runs a nested event loop in which the chooser could be replaced.
    const std::shared_ptr<SaveFolderChooser> chooser = saveFolderChooser_;
    const QString message = localized("Choose where to save copies of %1, such as a folder on an external drive. ")
                                .arg(qtext(formatFileCount(count))) +
                            localized("Each chat gets its own folder.");
    return chooser->chooseFolder(localized("Save Here").toStdString(), message.toStdString());
}

QCoro::Task<bool> AppModel::saveSelectedCopies() {
    const std::vector<Entry> entries = selectedEntries();
    if (entries.empty()) co_return false;
    const auto n = static_cast<int64_t>(entries.size());
    const bool fromPhotos = source_ == Source::photos();
    const std::optional<fs::path> folder = chooseSaveFolder(n);
    if (!folder) co_return false;
    // The model may be destroyed while the copies are made: the copies made are still recorded.
    const QPointer<AppModel> alive(this);
    setPhase(Phase::working(
        localized("Saving %1 to %2…").arg(qtext(formatFileCount(n)), qtext(lastComponent(*folder))).toStdString()));

    int64_t copied = 0;
    int64_t bytes = 0;
    int64_t failed = 0;
    if (fromPhotos) {
        std::vector<PhotoItem> items;
        for (const Entry& entry : entries)
            if (const auto found = photos_.find(entry.id); found != photos_.end()) items.push_back(found->second);
        const std::shared_ptr<PhotosSource> source = photosSource_;
        try {
            const PhotosSource::ExportResult result = co_await source->exportOriginals(std::move(items), *folder);
            copied = result.count;
            bytes = result.bytes;
        } catch (...) {
            // The export reports its failures in its count; should it throw anyway, nothing counts as saved.
        }
        failed = n - copied;
    } else {
        std::vector<FileExporter::Job> jobs;
        for (const Entry& entry : entries)
            if (const auto found = files_->find(entry.id); found != files_->end())
                jobs.push_back(jobFor(entry, found->second));
        const FileExporter::Result result =
            co_await runInBackground(TaskPriority::standard, &FileExporter::copy, std::move(jobs), *folder);
        copied = result.copied;
        bytes = result.bytes;
        failed = static_cast<int64_t>(result.failures.size());
    }
    if (alive) setPhase(Phase::ready());
    if (copied >= 1) {
        // Built before the co_await: GCC 12 cannot keep a braced list alive across one.
        std::vector<CleaningRecord> records;
        records.emplace_back(CleaningRecord::Action::saved, formatFileCount(copied), folder->string(), bytes,
                             std::nullopt, std::nullopt, Date::now(), Uuid::random());
        co_await addToHistory(std::move(records));
    }
    if (!alive) co_return false;

    QString message = localized("Saved %1 (%2) to %3.")
                          .arg(qtext(formatFileCount(copied)), qtext(formatBytes(bytes)),
                               qtext(displayPath(*folder, fs::path(QDir::homePath().toStdString()))));
    if (failed >= 1) message += " " + localized("%1 could not be saved.").arg(QString::number(failed));
    setLastResult(message.toStdString());
    co_return copied >= 1 && failed == 0;
}

QCoro::Task<> AppModel::saveThenTrashSelected() {
    const QPointer<AppModel> alive(this);
    const bool everyCopyMade = co_await saveSelectedCopies();
    if (!everyCopyMade || !alive) co_return;
    const std::optional<std::string> saveMessage = lastResult_;
    const std::optional<std::string> trashMessage = co_await moveSelectedToTrash();
    if (!alive) co_return;
    // A trash step that failed (a library change refused) leaves the save's message alone.
    if (trashMessage && saveMessage) setLastResult(*saveMessage + " " + *trashMessage);
}

} // namespace tidlow
