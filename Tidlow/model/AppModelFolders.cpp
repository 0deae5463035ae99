// AppModel's custom folders, kept in the settings, and the requests it hands to the desktop's workspace.
#include <algorithm>

#include <QStringList>
#include <QVariant>

#include "model/AppModel.h"
#include "platform/ApplicationSettings.h"
#include "platform/Workspace.h"

namespace tidlow {

namespace fs = std::filesystem;

namespace {

constexpr const char* customFoldersKey = "customFolders";

} // namespace

std::vector<fs::path> AppModel::loadCustomFolders() {
    const QVariant value = applicationSettings().value(customFoldersKey);
    QStringList paths;
    switch (value.typeId()) {
    case QMetaType::QStringList:
        paths = value.toStringList();
        break;
    case QMetaType::QString:
        // The settings file keeps a list of one text as that text alone, so a text is a list of one.
        paths << value.toString();
        break;
    case QMetaType::QVariantList:
        for (const QVariant& element : value.toList()) {
            if (element.typeId() != QMetaType::QString) return {};
            paths << element.toString();
        }
        break;
    default:
        // Missing, or of another form: no folders, until the next store replaces it.
        return {};
    }
    std::vector<fs::path> folders;
    folders.reserve(paths.size());
    for (const QString& path : paths) folders.push_back(plainFolder(fs::path(path.toStdString())));
    return folders;
}

void AppModel::storeCustomFolders() const {
    QStringList paths;
    for (const fs::path& folder : customFolders_) paths << QString::fromStdString(plainFolder(folder).string());
    QSettings settings = applicationSettings();
    settings.setValue(customFoldersKey, paths);
}

void AppModel::addFolder(const fs::path& folder) {
    const fs::path plain = plainFolder(folder);
    if (std::find(customFolders_.begin(), customFolders_.end(), plain) == customFolders_.end()) {
        customFolders_.push_back(plain);
        emit customFoldersChanged();
        storeCustomFolders();
    }
    setSource(Source::folder(plain));
}

void AppModel::removeFolder(const fs::path& folder) {
    const fs::path plain = plainFolder(folder);
    std::erase(customFolders_, plain);
    // A change in place tells and stores even when nothing matched.
    emit customFoldersChanged();
    storeCustomFolders();
    if (source_ == Source::folder(plain)) setSource(Source::mac(WhatsAppLocation::whatsApp));
}

std::optional<fs::path> AppModel::fileURL(const Entry& entry) const {
    const auto item = files_.find(entry.id);
    if (item == files_.end()) return std::nullopt;
    return item->second.url;
}

std::vector<fs::path> AppModel::previewableURLs() const {
    std::vector<fs::path> urls;
    for (const Entry& entry : allEntries_)
        if (auto url = fileURL(entry)) urls.push_back(std::move(*url));
    return urls;
}

void AppModel::reveal(const Entry& entry) {
    if (auto url = fileURL(entry)) workspace_->showFiles({*url});
}

void AppModel::revealFolder(const fs::path& folder) { workspace_->showFiles({folder}); }

void AppModel::open(const Entry& entry) {
    if (auto url = fileURL(entry)) workspace_->openFile(*url);
}

bool AppModel::whatsAppIsRunning() const {
    for (const std::string& id : workspace_->runningApplicationIdentifiers())
        if (id == "net.whatsapp.WhatsApp" || id == "net.whatsapp.WhatsAppSMB") return true;
    return false;
}

void AppModel::openFullDiskAccessSettings() {
    if (auto link = workspace_->fileAccessSettingsLink()) workspace_->openSettings(*link);
}

} // namespace tidlow
