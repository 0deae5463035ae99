// The desktop's folder panel of the save, answered the way a user would: it shows the texts, picks folders
// only, and the model saves into the folder picked.
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

#include "FileDialogSaveFolderChooser.h"
#include "model/AppModel.h"
#include "support/ModelTestSupport.h"
#include "support/TempDir.h"

using namespace tidlow;
using namespace tidlow::test;
namespace fs = std::filesystem;

namespace {

// Lists every regular file under folder, at any depth, as a path relative to it, so the check does
// not depend on where the temporary folder lies; folders themselves are left out.
std::set<std::string> filesBelow(const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) found.insert(fs::relative(entry.path(), folder).string());
    return found;
}

} // namespace

TEST(SaveFolderPanelTest, ShowsTheTextsPicksFoldersAndTheModelSavesThere) {
    TempDir dir;
    const fs::path picked = dir / "Picked";
    fs::create_directories(picked);
    struct Seen {
        QString prompt;
        QString message;
        // These defaults are values the checks reject, so a dialog that was never inspected fails
        // rather than passes.
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        bool dirsOnly = false;
        bool readOnly = true;
        QString startFolder;
    } seen;
    // Must be called before the blocking call: the zero-delay timer fires only once the dialog's
    // modal loop runs, records its settings into seen, then closes it.
    const auto answer = [&](bool accept) {
        QTimer::singleShot(0, [&, accept] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // A failing ASSERT returns only from this lambda, leaving seen at its defaults.
            ASSERT_NE(dialog, nullptr);
            seen.prompt = dialog->labelText(QFileDialog::Accept);
            if (auto* label = dialog->findChild<QLabel*>("message")) seen.message = label->text();
            seen.mode = dialog->fileMode();
            seen.dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
            seen.readOnly = dialog->testOption(QFileDialog::ReadOnly);
            seen.startFolder = dialog->directory().absolutePath();
            if (!accept) return dialog->reject();
            // Shows the parent and selects the folder in it, as a user clicking the folder would.
            dialog->setDirectory(QString::fromStdString(picked.parent_path().string()));
            dialog->selectFile(QString::fromStdString(picked.string()));
            // The call still dispatches to the file dialog's own accept override.
            static_cast<QDialog*>(dialog)->accept();  // as the confirming button does
        });
    };

    FileDialogSaveFolderChooser panel;
    answer(false);
    // Rejecting the panel makes chooseFolder return no folder.
    EXPECT_EQ(panel.chooseFolder("Save Here", "Where?"), std::nullopt);
    EXPECT_EQ(seen.prompt, "Save Here");
    EXPECT_EQ(seen.message, "Where?");
    EXPECT_EQ(seen.mode, QFileDialog::Directory);
    EXPECT_TRUE(seen.dirsOnly);
    EXPECT_FALSE(seen.readOnly);  // new folders can be made
    EXPECT_EQ(seen.startFolder, QDir::homePath());  // not the program's working folder
    // The start-folder check proves something only when the working folder differs from home.
    ASSERT_NE(QDir::currentPath(), QDir::homePath());

    // Through the model, as the application hands it this panel.
    AppModel model;
    model.setSaveFolderChooser(std::make_shared<FileDialogSaveFolderChooser>());
    dir.write("Backup/chat/a.jpg", "aaaaa");
    model.setSource(Source::folder(dir / "Backup"));
    model.setTab(Tab::large);
    await(model.scan());
    model.setSelection({model.allEntries().at(0).id});
    // The save opens the model's own chooser, so the timer is armed again, this time accepting
    // picked.
    answer(true);
    EXPECT_TRUE(await(model.saveSelectedCopies()));
    EXPECT_EQ(seen.message, "Choose where to save copies of 1 file, such as a folder on an external drive. Each chat "
                            "gets its own folder.");
    // Copies keep their chat folder: Backup/chat/a.jpg lands as chat/a.jpg.
    EXPECT_EQ(filesBelow(picked), (std::set<std::string>{"chat/a.jpg"}));
}
