// The preview window over the real model and real files, as the main window drives it: it opens on the
// previewed file, shows a photo decoded by the core's reader, plays a video, shows other files by their
// details with "Open", steps through the listed files with the arrow keys, and clears the previewed file
// when Escape or Space closes it.
#include <filesystem>

#include <QAccessible>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "ContentView.h"
#include "PictureView.h"
#include "PreviewWindow.h"
#include "model/AppModel.h"
#include "support/ModelTestSupport.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"

using namespace tidlow;
using namespace tidlow::test;
namespace fs = std::filesystem;

TEST(PreviewWindowTest, StepsThroughTheListedFilesAndClosesWithEscapeOrSpace) {
    TempDir dir;
    fs::create_directories(dir / "Chats/A");
    // Sizes set the order of the large-files list, which lists every file here: photo, movie, document.
    drawPhoto(dir / "Chats/A/turned.jpg", {.width = 1200, .height = 800, .orientation = 6});
    makeMovie(dir / "Chats/A/clip.mp4", {.width = 160, .height = 120, .seconds = 1});
    dir.write("Chats/A/notes.pdf", "not much of a document");

    AppModel model;
    model.setSource(Source::folder(dir / "Chats"));
    ContentView window(model);
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return model.phase() == Phase::ready(); }));
    const std::vector<fs::path> files = model.previewableURLs();
    ASSERT_EQ(files.size(), 3u);

    model.setPreviewURL(dir / "Chats/A/turned.jpg");
    PreviewWindow* preview = window.previewWindow();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->windowTitle(), "turned.jpg");
    QAccessibleInterface* onBus = QAccessible::queryAccessibleInterface(preview);
    ASSERT_NE(onBus, nullptr);
    EXPECT_EQ(onBus->role(), QAccessible::Window) << "a window to screen readers, not a pane";
    // At once its details, then the picture, upright: the stored 1200 x 800 turned to 800 x 1200.
    ASSERT_TRUE(waitUntil([&] { return preview->content() == PreviewWindow::Content::picture; }));
    const QImage picture = preview->findChild<PictureView*>()->image();
    EXPECT_LT(picture.width(), picture.height());

    // Stepping follows the model's list of previewable files, in its order, and stops at its ends.
    const auto index = [&](const fs::path& file) { return std::find(files.begin(), files.end(), file) - files.begin(); };
    const auto start = index(*model.previewURL());
    QTest::keyClick(preview, start + 1 < 3 ? Qt::Key_Right : Qt::Key_Left);
    ASSERT_TRUE(model.previewURL());
    EXPECT_EQ(preview->file(), *model.previewURL());
    EXPECT_NE(*model.previewURL(), dir / "Chats/A/turned.jpg");
    QTest::keyClick(preview, start + 1 < 3 ? Qt::Key_Left : Qt::Key_Right);
    EXPECT_EQ(model.previewURL(), dir / "Chats/A/turned.jpg");
    for (int i = 0; i < 4; ++i) QTest::keyClick(preview, Qt::Key_Down);
    EXPECT_EQ(model.previewURL(), files.back()) << "the last file stays";

    model.setPreviewURL(dir / "Chats/A/clip.mp4");
    EXPECT_EQ(preview->content(), PreviewWindow::Content::player);
    model.setPreviewURL(dir / "Chats/A/notes.pdf");
    EXPECT_EQ(preview->content(), PreviewWindow::Content::details);
    bool hasOpen = false;
    for (QPushButton* button : preview->findChildren<QPushButton*>())
        if (button->text() == "Open" && button->isVisibleTo(preview)) hasOpen = true;
    EXPECT_TRUE(hasOpen);

    QTest::keyClick(preview, Qt::Key_Escape);
    EXPECT_EQ(model.previewURL(), std::nullopt);
    EXPECT_FALSE(preview->isVisible());

    model.setPreviewURL(dir / "Chats/A/notes.pdf");
    EXPECT_TRUE(preview->isVisible());
    QTest::keyClick(preview, Qt::Key_Space);
    EXPECT_EQ(model.previewURL(), std::nullopt);
    EXPECT_FALSE(preview->isVisible());
}
