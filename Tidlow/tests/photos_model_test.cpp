// The model's Pictures library source end to end, on a real Pictures folder, the real Trash and the real
// history: the scan and every tab the source has, moving to the Trash, compressing and saving originals.
// First: libvips brings glib, whose "signals" fields Qt's keyword macro would break.
#include "support/Pictures.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "CleaningRecord.h"
#include "model/AppModel.h"
#include "model/CleaningLog.h"
#include "photos/LibraryPhotosSource.h"
#include "photos/PicturesLibrary.h"
#include "support/ModelTestSupport.h"
#include "support/ScriptedChangeConfirmer.h"
#include "support/ScriptedSaveFolderChooser.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"

using namespace tidlow;
using namespace tidlow::test;
namespace fs = std::filesystem;

namespace {

using Action = CleaningRecord::Action;

// The shared log's published records. SetUp clears the log before the scan, so each test sees only
// the records its own actions add.
const std::vector<CleaningRecord>& history() { return CleaningLog::shared().records(); }

/// A Pictures folder with a WhatsApp album (a dark photo, two copies of one photo, a smaller look-alike of
/// it, a video) and an ordinary photo elsewhere, scanned by a model on the Photos source.
class PhotosModelTest : public ::testing::Test {
protected:
    // Vips is started before any picture is drawn, and the log is cleared before anything can be
    // recorded. The Camera IMG-20240102-WA0002.jpg is a byte copy of WA0001, which makes the one
    // duplicate group. WA0003 is the same drawing at a smaller size, so it can only be a
    // look-alike. DSC_0001.jpg lies outside the album with a name that does not match, so the scan
    // leaves it out. The chooser is set before the scan; a scan that does not end ready stops the
    // test here.
    void SetUp() override {
        startVips();
        await(CleaningLog::shared().clear());
        fs::create_directories(pictures / "WhatsApp");
        fs::create_directories(pictures / "Camera");
        saveJpeg(uniformPicture(800, 600, 3), pictures / "WhatsApp/dark night.jpg");
        drawPhoto(pictures / "WhatsApp/IMG-20240101-WA0001.jpg", {2400, 1800});
        fs::copy_file(pictures / "WhatsApp/IMG-20240101-WA0001.jpg", pictures / "Camera/IMG-20240102-WA0002.jpg");
        drawPhoto(pictures / "WhatsApp/IMG-20240103-WA0003.jpg", {1200, 900});
        makeMovie(pictures / "WhatsApp/VID-20240104-WA0004.mp4", {});
        drawPhoto(pictures / "Camera/DSC_0001.jpg", {640, 480});
        model.setSaveFolderChooser(chooser);
        model.setSource(Source::photos());
        await(model.scan());
        ASSERT_EQ(model.phase(), Phase::ready()) << describe(model.phase());
    }

    // Returns the first entry with that exact name, or an empty id when none has it. The names in
    // this folder are unique.
    std::string idOf(const std::string& name) const {
        for (const Entry& entry : model.allEntries())
            if (entry.name == name) return entry.id;
        return {};
    }

    // Members are initialised in declaration order, and the order matters: pictures is built from
    // temporary, and model from pictures and confirmer. Moving model above them would give it an
    // empty path and a null confirmer.
    TempDir temporary;
    fs::path pictures = temporary / "Pictures";
    // Records each question it is asked. The tests read those questions and set answer to false to
    // decline.
    std::shared_ptr<ScriptedChangeConfirmer> confirmer = std::make_shared<ScriptedChangeConfirmer>();
    std::shared_ptr<ScriptedSaveFolderChooser> chooser = std::make_shared<ScriptedSaveFolderChooser>();
    AppModel model{nullptr,
                   std::make_shared<LibraryPhotosSource>(std::make_shared<PicturesLibrary>(pictures, confirmer))};
};

} // namespace

// Without any tab opened, the scan preselects only the Camera copy, the one extra of the single
// duplicate group.
TEST_F(PhotosModelTest, ScanFillsDuplicatesSimilarClutterAndLargeTabs) {
    EXPECT_EQ(model.availableTabs(), (std::vector<Tab>{Tab::duplicates, Tab::similar, Tab::clutter, Tab::large}));
    EXPECT_EQ(model.allEntries().size(), 5u);  // not the ordinary camera photo
    for (const Entry& entry : model.allEntries()) EXPECT_EQ(entry.location, "Pictures");
    ASSERT_EQ(model.duplicateSections().size(), 1u);
    EXPECT_EQ(model.selection().ids(), (std::set<std::string>{idOf("IMG-20240102-WA0002.jpg")}));

    // Similar and clutter sections are found in the background after their tab is chosen, so the
    // test polls until the sections exist and the finding has ended. One section with two others
    // holds all three look-alikes: WA0001, its Camera copy and WA0003.
    model.setTab(Tab::similar);
    ASSERT_TRUE(waitUntil([&] { return model.similarSections().has_value() && !model.isFindingSimilar(); }));
    ASSERT_EQ(model.similarSections()->size(), 1u);
    EXPECT_EQ(model.similarSections()->front().others.size(), 2u);

    // The dark section is the last one, and only the uniform picture of value 3 belongs in it.
    model.setTab(Tab::clutter);
    ASSERT_TRUE(waitUntil([&] { return model.clutterSections().has_value() && !model.isFindingClutter(); }));
    ASSERT_FALSE(model.clutterSections()->empty());
    const ClutterSection& dark = model.clutterSections()->back();
    EXPECT_EQ(dark.kind, ClutterKind::dark);
    ASSERT_EQ(dark.entries.size(), 1u);
    EXPECT_EQ(dark.entries.front().name, "dark night.jpg");

    model.setTab(Tab::large);
    // With a threshold of 0 MB, every listed entry counts as large, so all 5 come back.
    model.setLargeThresholdMB(0);
    EXPECT_EQ(model.largeEntries().entries.size(), 5u);
}

// The removal is recorded as removedFromPhotos, not as trashed, with Pictures as its place. With
// one copy left, the duplicate group disappears and 5 entries drop to 4.
TEST_F(PhotosModelTest, MoveToTrashRemovesFromPicturesAndRecordsIt) {
    model.setSelection({idOf("IMG-20240102-WA0002.jpg")});
    await(model.trashSelected());
    ASSERT_EQ(confirmer->questions.size(), 1u);
    EXPECT_EQ(confirmer->questions[0].title, "Remove 1 item from your Pictures library?");
    EXPECT_FALSE(fs::exists(pictures / "Camera/IMG-20240102-WA0002.jpg"));
    EXPECT_TRUE(fs::exists(fs::path(std::getenv("XDG_DATA_HOME")) / "Trash/files/IMG-20240102-WA0002.jpg"));
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].action, Action::removedFromPhotos);
    EXPECT_EQ(history()[0].place, "Pictures");
    EXPECT_EQ(model.allEntries().size(), 4u);
    EXPECT_TRUE(model.duplicateSections().empty());
}

// Every copy of a duplicate group selected: every copy goes, and the library's question names them all.
TEST_F(PhotosModelTest, MoveToTrashOfAWholeDuplicateGroupRemovesEveryCopy) {
    // The library is asked once, for both copies. The result must not report them as changed since
    // the scan, because both were selected.
    model.setSelection({idOf("IMG-20240101-WA0001.jpg"), idOf("IMG-20240102-WA0002.jpg")});
    await(model.trashSelected());
    ASSERT_EQ(confirmer->questions.size(), 1u);
    EXPECT_EQ(confirmer->questions[0].title, "Remove 2 items from your Pictures library?");
    EXPECT_FALSE(fs::exists(pictures / "WhatsApp/IMG-20240101-WA0001.jpg"));
    EXPECT_FALSE(fs::exists(pictures / "Camera/IMG-20240102-WA0002.jpg"));
    EXPECT_EQ(history().size(), 2u);
    ASSERT_TRUE(model.lastResult());
    EXPECT_TRUE(model.lastResult()->starts_with("Removed 2 items from Pictures")) << *model.lastResult();
    EXPECT_EQ(model.lastResult()->find("changed since the scan"), std::string::npos) << *model.lastResult();
}

TEST_F(PhotosModelTest, CompressingReplacesInPicturesAndRecordsIt) {
    const auto before = fs::file_size(pictures / "WhatsApp/IMG-20240101-WA0001.jpg");
    model.setSelection({idOf("IMG-20240101-WA0001.jpg")});
    await(model.compressSelected());
    ASSERT_EQ(history().size(), 1u) << describe(model.phase());
    EXPECT_EQ(history()[0].action, Action::compressedInPhotos);
    EXPECT_EQ(history()[0].place, "Pictures");
    // Measured on the copy before its date went into its EXIF.
    EXPECT_NEAR(static_cast<double>(history()[0].bytes),
                static_cast<double>(before - fs::file_size(pictures / "WhatsApp/IMG-20240101-WA0001.jpg")), 1024);
    EXPECT_TRUE(model.lastResult()->starts_with("Compressed 1 file in Pictures, saving "));
    // Compressing replaces the file in place, so the entry count stays at 5.
    EXPECT_EQ(model.allEntries().size(), 5u);
    EXPECT_TRUE(model.duplicateSections().empty());  // the copy no longer equals the other
}

TEST_F(PhotosModelTest, DecliningTheLibrarysQuestionEndsInTheFailedPhase) {
    // The library's refusal becomes the failed phase with the library's own message, and neither
    // the file nor the history changes.
    confirmer->answer = false;
    model.setSelection({idOf("IMG-20240102-WA0002.jpg")});
    await(model.trashSelected());
    EXPECT_EQ(model.phase(),
              Phase::failed("The change was not confirmed, so nothing in your Pictures library changed."));
    EXPECT_TRUE(fs::exists(pictures / "Camera/IMG-20240102-WA0002.jpg"));
    EXPECT_TRUE(history().empty());
}

TEST_F(PhotosModelTest, SavingOriginalsCopiesThemIntoTheChosenFolder) {
    const TempDir saved;
    // The chooser answers with this folder. Two copies make one saved record, not one record per
    // file.
    chooser->answer = saved.path();
    model.setSelection({idOf("IMG-20240101-WA0001.jpg"), idOf("IMG-20240102-WA0002.jpg")});
    EXPECT_TRUE(await(model.saveSelectedCopies()));
    EXPECT_TRUE(fs::exists(saved / "IMG-20240101-WA0001.jpg"));
    EXPECT_TRUE(fs::exists(saved / "IMG-20240102-WA0002.jpg"));
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].action, Action::saved);
}
