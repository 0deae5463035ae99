// AppModel's custom folders, kept in the settings, and the requests it hands to the desktop's workspace.
#include <algorithm>
#include <optional>
#include <string>

#include <QByteArray>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include "Utf8.h"
#include "model/AppModel.h"
#include "platform/ApplicationSettings.h"
#include "platform/Workspace.h"

namespace tidlow {

namespace fs = std::filesystem;

namespace {

constexpr const char* customFoldersKey = "customFolders";
/// A Linux file name may be any bytes, but the list of texts holds only Unicode: a path that is not valid UTF-8
/// is stored there with U+FFFD in place of its bad bytes. While the list holds such a path, the exact bytes of
/// every path are kept under this key too, as hexadecimal texts in the same order.
constexpr const char* customFolderBytesKey = "customFoldersBytes";

/// A stored list of texts; nothing when the value is missing or of another form.
std::optional<QStringList> textList(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QStringList:
        return value.toStringList();
    case QMetaType::QString:
        // The settings file keeps a list of one text as that text alone, so a text is a list of one.
        return QStringList{value.toString()};
    case QMetaType::QVariantList: {
        QStringList texts;
        for (const QVariant& element : value.toList()) {
            if (element.typeId() != QMetaType::QString) return std::nullopt;
            texts << element.toString();
        }
        return texts;
    }
    default:
        return std::nullopt;
    }
}

/// The texts under which `paths` are stored; a byte that is not part of valid UTF-8 becomes U+FFFD.
QStringList textsOf(const std::vector<std::string>& paths) {
    QStringList texts;
    for (const std::string& path : paths) texts << QString::fromStdString(path);
    return texts;
}

/// The exact paths kept beside `texts`, when they are still the paths of these texts: a program that knows only
/// the list of texts may have rewritten it since.
std::optional<std::vector<std::string>> exactPaths(const QSettings& settings, const QStringList& texts) {
    const auto hex = textList(settings.value(customFolderBytesKey));
    if (!hex || hex->size() != texts.size()) return std::nullopt;
    std::vector<std::string> paths;
    for (const QString& digits : *hex) paths.push_back(QByteArray::fromHex(digits.toLatin1()).toStdString());
    if (textsOf(paths) != texts) return std::nullopt;
    return paths;
}

} // namespace

std::vector<fs::path> AppModel::loadCustomFolders() {
    const QSettings settings = applicationSettings();
    // Missing, or of another form: no folders, until the next store replaces it.
    const auto texts = textList(settings.value(customFoldersKey));
    if (!texts) return {};
    std::vector<std::string> paths;
    if (auto exact = exactPaths(settings, *texts)) {
        paths = std::move(*exact);
    } else {
        for (const QString& text : *texts) paths.push_back(text.toStdString());
    }
    std::vector<fs::path> folders;
    folders.reserve(paths.size());
    for (const std::string& path : paths) folders.push_back(plainFolder(fs::path(path)));
    return folders;
}

void AppModel::storeCustomFolders() const {
    std::vector<std::string> paths;
    for (const fs::path& folder : customFolders_) paths.push_back(plainFolder(folder).string());
    QSettings settings = applicationSettings();
    settings.setValue(customFoldersKey, textsOf(paths));
    if (!std::all_of(paths.begin(), paths.end(), [](const std::string& path) { return isValidUtf8(path); })) {
        QStringList hex;
        for (const std::string& path : paths) hex << QString::fromLatin1(QByteArray::fromStdString(path).toHex());
        settings.setValue(customFolderBytesKey, hex);
    } else {
        settings.remove(customFolderBytesKey);
    }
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
    const auto item = files_->find(entry.id);
    if (item == files_->end()) return std::nullopt;
    return item->second.url;
}

std::vector<fs::path> AppModel::previewableURLs() const {
    std::vector<fs::path> urls;
    for (const Entry& entry : entries_->entries)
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

bool AppModel::openFullDiskAccessSettings() {
    const std::optional<SettingsLink> link = workspace_->fileAccessSettingsLink();
    if (!link) return false;
    workspace_->openSettings(*link);
    return true;
}

} // namespace tidlow
