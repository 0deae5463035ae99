// The folders the user adds, kept in the settings across restarts, and the model's requests to the workspace.
#include <fstream>

#include <QSettings>
#include <QSignalSpy>
#include <QStringList>
#include <gtest/gtest.h>

#include "model/AppModel.h"
#include "platform/Workspace.h"
#include "support/ModelTestSupport.h"
#include "support/TempDir.h"

using namespace tidlow;
using namespace tidlow::test;
namespace fs = std::filesystem;

namespace {

/// Records what the model asks of the desktop, so that nothing is opened while the tests run.
class RecordingWorkspace : public Workspace {
public:
    std::vector<std::vector<fs::path>> shown;
    std::vector<fs::path> opened;
    std::optional<SettingsLink> link;
    std::vector<SettingsLink> settingsOpened;

    void showFiles(const std::vector<fs::path>& files) override { shown.push_back(files); }
    void openFile(const fs::path& file) override { opened.push_back(file); }
    std::vector<std::string> runningApplicationIdentifiers() override { return {}; }
    std::optional<SettingsLink> fileAccessSettingsLink() override { return link; }
    void openSettings(const SettingsLink& settingsLink) override { settingsOpened.push_back(settingsLink); }
};

QVariant storedFolders() { return QSettings("Tidlow", "Tidlow").value("customFolders"); }
void storeFolders(const QVariant& value) { QSettings("Tidlow", "Tidlow").setValue("customFolders", value); }

class AppModelFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings settings("Tidlow", "Tidlow");
        settings.remove("customFolders");
        settings.remove("customFoldersBytes");
    }
};

} // namespace

TEST_F(AppModelFoldersTest, AddingAndRemovingFolders) {
    AppModel model;
    EXPECT_TRUE(model.customFolders().empty());
    QSignalSpy folders(&model, &AppModel::customFoldersChanged);
    QSignalSpy source(&model, &AppModel::sourceChanged);

    model.addFolder("/media/backup/Chats");
    model.addFolder("/home/me/Export");
    EXPECT_EQ(model.customFolders(), (std::vector<fs::path>{"/media/backup/Chats", "/home/me/Export"}));
    EXPECT_EQ(model.source(), Source::folder("/home/me/Export"));
    EXPECT_EQ(folders.count(), 2);
    EXPECT_EQ(source.count(), 2);

    // Already listed (also when handed over with a trailing separator): it only becomes the source.
    model.addFolder("/media/backup/Chats/");
    EXPECT_EQ(model.customFolders().size(), 2u);
    EXPECT_EQ(model.source(), Source::folder("/media/backup/Chats"));
    EXPECT_EQ(folders.count(), 2);

    // Removing another folder keeps the source; removing the source's folder goes back to WhatsApp.
    model.removeFolder("/home/me/Export");
    EXPECT_EQ(model.source(), Source::folder("/media/backup/Chats"));
    model.removeFolder("/media/backup/Chats");
    EXPECT_EQ(model.source(), Source::mac(WhatsAppLocation::whatsApp));
    EXPECT_TRUE(model.customFolders().empty());
    EXPECT_EQ(folders.count(), 4);

    // A folder that is not listed: the list is told and stored all the same.
    storeFolders(QStringList{"something else"});
    model.removeFolder("/nowhere");
    EXPECT_EQ(folders.count(), 5);
    EXPECT_FALSE(storedFolders().isValid() && !storedFolders().toStringList().isEmpty());
}

TEST_F(AppModelFoldersTest, FoldersComeBackAfterARestartInTheirOrder) {
    for (const QStringList& paths : {QStringList{"/only/one"}, QStringList{"/b", "/a", "/with, comma", "/c"}}) {
        {
            AppModel model;
            for (const QString& path : paths) model.addFolder(path.toStdString());
        }
        AppModel restarted;
        std::vector<fs::path> expected;
        for (const QString& path : paths) expected.emplace_back(path.toStdString());
        EXPECT_EQ(restarted.customFolders(), expected);
        QSettings("Tidlow", "Tidlow").remove("customFolders");
    }
}

TEST_F(AppModelFoldersTest, FolderNamesThatAreNotUtf8ComeBackExactly) {
    // A Linux folder name may be any bytes: here Latin-1 and a lone continuation byte.
    const fs::path latin1 = "/media/backup/Caf\xE9";
    const fs::path stray = "/media/\x80old";
    {
        AppModel model;
        model.addFolder("/home/me/Export");
        model.addFolder(latin1);
        model.addFolder(stray);
    }
    // The stored value is still a list of texts, one readable path per folder.
    const QStringList texts = storedFolders().toStringList();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[0], "/home/me/Export");
    EXPECT_TRUE(texts[1].startsWith("/media/backup/Caf")) << texts[1].toStdString();

    AppModel restarted;
    EXPECT_EQ(restarted.customFolders(), (std::vector<fs::path>{"/home/me/Export", latin1, stray}));
    // After the restart the folder can be removed again.
    restarted.setSource(Source::folder(latin1));
    restarted.removeFolder(latin1);
    EXPECT_EQ(restarted.source(), Source::mac(WhatsAppLocation::whatsApp));
    EXPECT_EQ(AppModel().customFolders(), (std::vector<fs::path>{"/home/me/Export", stray}));
    restarted.removeFolder(stray);
    EXPECT_EQ(AppModel().customFolders(), (std::vector<fs::path>{"/home/me/Export"}));

    // A list of texts rewritten without the exact bytes (by an older version) is read as it stands.
    restarted.addFolder(latin1);
    storeFolders(QStringList{"/elsewhere", "/other"});
    EXPECT_EQ(AppModel().customFolders(), (std::vector<fs::path>{"/elsewhere", "/other"}));
}

TEST_F(AppModelFoldersTest, AStoredValueOfAnotherFormGivesNoFolders) {
    const QVariant wrongForms[] = {QVariantMap{{"a", "/x"}}, QByteArray("/x"), QVariantList{QStringList{"/x"}}};
    for (const QVariant& value : wrongForms) {
        storeFolders(value);
        AppModel model;
        EXPECT_TRUE(model.customFolders().empty()) << value.typeName();
        // The next store replaces it.
        model.addFolder("/y");
        AppModel restarted;
        EXPECT_EQ(restarted.customFolders(), (std::vector<fs::path>{"/y"}));
        QSettings("Tidlow", "Tidlow").remove("customFolders");
    }
}

TEST_F(AppModelFoldersTest, AssigningAnEqualListStoresItSilently) {
    AppModel model;
    model.addFolder("/a");
    QSignalSpy folders(&model, &AppModel::customFoldersChanged);
    storeFolders(QStringList{"/changed", "/elsewhere"});
    model.setCustomFolders({"/a"});
    EXPECT_EQ(folders.count(), 0);
    EXPECT_EQ(AppModel().customFolders(), (std::vector<fs::path>{"/a"}));
    model.setCustomFolders({"/a", "/b"});
    EXPECT_EQ(folders.count(), 1);
}

TEST_F(AppModelFoldersTest, WorkspaceRequestsForScannedFilesOnly) {
    TempDir dir;
    dir.write("Export/chat/a.jpg", "photo a");
    dir.write("Export/b.mp4", "video b");
    auto workspace = std::make_shared<RecordingWorkspace>();
    AppModel model(workspace);
    model.setSource(Source::folder(dir / "Export"));
    await(model.scan());
    ASSERT_EQ(model.allEntries().size(), 2u);
    const Entry& first = model.allEntries()[0];

    model.reveal(first);
    model.open(first);
    ASSERT_EQ(workspace->shown.size(), 1u);
    EXPECT_EQ(workspace->shown[0], (std::vector<fs::path>{fs::path(first.id)}));
    EXPECT_EQ(workspace->opened, (std::vector<fs::path>{fs::path(first.id)}));

    // An entry that is not a scanned file (a library item, or one of an older scan) asks for nothing.
    const Entry libraryItem{"3F2504E0/L0/001", "IMG-20240101-WA0001.jpg", "Pictures", 10, MediaKind::image, {}};
    model.reveal(libraryItem);
    model.open(libraryItem);
    EXPECT_EQ(model.fileURL(libraryItem), std::nullopt);
    EXPECT_EQ(workspace->shown.size(), 1u);
    EXPECT_EQ(workspace->opened.size(), 1u);

    // Without a known settings program nothing happens; with one, its link is opened.
    EXPECT_FALSE(model.openFullDiskAccessSettings());
    EXPECT_TRUE(workspace->settingsOpened.empty());
    workspace->link = SettingsLink{"/usr/bin/gnome-control-center", {"applications"}};
    EXPECT_TRUE(model.openFullDiskAccessSettings());
    EXPECT_EQ(workspace->settingsOpened, (std::vector<SettingsLink>{*workspace->link}));
}
