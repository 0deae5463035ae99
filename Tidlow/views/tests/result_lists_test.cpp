// The look-alike, clutter and chat lists over the real model, real files and real analyses: the states of
// an analysis list in the order a user meets them, the clutter headers' buttons across sections, the chat
// list's cap of rows, its texts and its bars, and pictures made only for the rows on screen.
#include "support/Pictures.h"  // libvips first: its GLib headers use a name that Qt takes as a keyword

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "AccessibleRows.h"
#include "AnalysisProgressView.h"
#include "ChatRow.h"
#include "ChatsList.h"
#include "ClutterHeader.h"
#include "ClutterList.h"
#include "EntryListModel.h"
#include "EntryListView.h"
#include "SimilarList.h"
#include "ThumbnailView.h"
#include "UnavailableContentView.h"
#include "desktop/ThumbnailStore.h"
#include "model/AppModel.h"
#include "support/ModelTestSupport.h"
#include "support/ScriptedPhotosSource.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"

using namespace tidlow;
using namespace tidlow::test;
namespace fs = std::filesystem;

namespace {

// Item positions in these tests come from visualRect and the header layouts, which are in viewport
// coordinates, so the click is sent to the viewport widget rather than to the list itself.
void click(EntryListView& list, const QPoint& at) {
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

/// Scans the folder, then shows the tab, which starts its analysis over the scan's files.
void scan(AppModel& model, const fs::path& folder, Tab tab) {
    // The duplicates tab is set first, so the tab under test is entered only after the scan has
    // finished, as the comment above describes.
    model.setTab(Tab::duplicates);
    model.setSource(Source::folder(folder));
    await(model.scan());
    // describe turns the phase into readable text, so a scan that fails shows its reason in the
    // assertion message.
    ASSERT_EQ(model.phase(), Phase::ready()) << describe(model.phase());
    model.setTab(tab);
}

} // namespace

// A table of inputs to analysisListState. Each row checks one rule: running wins even when an old
// count exists; no count and no stop means not started and still shows progress; no count with a
// stop means stopped; a count of 0 means nothing found; any positive count means results, even
// when the stop flag is set.
TEST(AnalysisListStateTest, DecidedInTheListedOrder) {
    struct Case {
        const char* name;
        bool running;
        std::optional<size_t> count;
        bool stopped;
        AnalysisListState expected;
    };
    const Case cases[] = {
        {"running, even with an old result", true, 3, false, AnalysisListState::progress},
        {"not started yet", false, std::nullopt, false, AnalysisListState::progress},
        {"cancelled", false, std::nullopt, true, AnalysisListState::stopped},
        {"nothing found", false, 0, false, AnalysisListState::nothingFound},
        {"found", false, 2, true, AnalysisListState::results},
    };
    // The case name is streamed into the failure message, so a failing row can be identified.
    for (const Case& c : cases) EXPECT_EQ(analysisListState(c.running, c.count, c.stopped), c.expected) << c.name;
}

// Records every distinct state the similar list passes through. The first run is cancelled, the
// second is started from the stopped view and finishes, and a folder without photos then ends in
// nothing found.
TEST(SimilarListTest, ProgressStoppedProgressResultsThenNothingFound) {
    TempDir dir;
    fs::create_directories(dir / "Chats/Family");
    // The same picture at two sizes: one look-alike pair.
    drawPhoto(dir / "Chats/Family/big.jpg", {.width = 800, .height = 600});
    drawPhoto(dir / "Chats/Family/small.jpg", {.width = 400, .height = 300});
    dir.write("Chats/Family/voice.opus", "opus");
    dir.write("Plain/voice.opus", "opus");

    AppModel model;
    SimilarList list(model);
    list.resize(800, 500);
    list.show();
    // The list starts with the initial state. note only appends a state that differs from the last
    // one, so repeated signals with no change leave no duplicates.
    std::vector<AnalysisListState> states{list.state()};
    auto note = [&] {
        if (states.back() != list.state()) states.push_back(list.state());
    };
    // The state can depend on any of these four model signals, so note runs after each of them.
    for (auto signal : {&AppModel::isFindingSimilarChanged, &AppModel::similarSectionsChanged,
                        &AppModel::analysisStopChanged, &AppModel::analysisProgressChanged})
        QObject::connect(&model, signal, &list, note);
    // Cancel the first run as soon as it owns its stop flag, so that it really is stopped.
    bool cancelled = false;
    // Runs on each stop-flag change. The cancelled flag makes this cancel only the first run. The
    // isFindingSimilar check skips changes made while no comparison is running, such as the flag
    // being cleared at the end.
    QObject::connect(&model, &AppModel::analysisStopChanged, &list, [&] {
        if (cancelled || !model.isFindingSimilar()) return;
        cancelled = true;
        // Clicking the progress view's own cancel button stops the run the way a user would.
        list.progressView()->cancelButton()->click();
    });

    scan(model, dir / "Chats", Tab::similar);
    ASSERT_TRUE(waitUntil([&] { return list.state() == AnalysisListState::stopped; }));
    EXPECT_EQ(list.stoppedView()->title(), "Comparison stopped");
    EXPECT_FALSE(model.isFindingSimilar());

    // The stopped view offers exactly one action.
    const auto buttons = list.stoppedView()->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "Start Again");
    // The restarted run is not cancelled, because cancelled is already true, so it runs through to
    // results.
    buttons[0]->click();
    ASSERT_TRUE(waitUntil([&] { return list.state() == AnalysisListState::results; }));
    // The first progress entry is the not-started state from before the scan, and the second comes
    // from the restart.
    EXPECT_EQ(states, (std::vector<AnalysisListState>{AnalysisListState::progress, AnalysisListState::stopped,
                                                      AnalysisListState::progress, AnalysisListState::results}));

    // One group: the best with its seal and the help text, the other with a checkbox.
    EntryListModel& rows = list.list()->listModel();
    // At the root, rowCount is the number of sections, so this means one look-alike group.
    ASSERT_EQ(rows.rowCount(), 1);
    const QModelIndex group = rows.sectionIndex(0);
    EXPECT_EQ(group.data().toString(), "2 similar photos");
    ASSERT_EQ(rows.rowCount(group), 2);
    // The keeper is the first row of the group and carries the help text. The second row is not a
    // keeper.
    EXPECT_TRUE(rows.index(0, 0, group).data(EntryListModel::IsKeeperRole).toBool());
    EXPECT_EQ(rows.index(0, 0, group).data(EntryListModel::KeeperHelpRole).toString(),
              "Kept: the largest, sharpest copy");
    EXPECT_EQ(rows.entryAt(rows.index(0, 0, group))->name, "big.jpg");
    EXPECT_FALSE(rows.index(1, 0, group).data(EntryListModel::IsKeeperRole).toBool());

    // A folder without photos ends with the nothing-found view, not the stopped one.
    scan(model, dir / "Plain", Tab::similar);
    // Plain holds only a voice note, so the comparison ends with a count of 0 rather than a stop.
    ASSERT_TRUE(waitUntil([&] { return list.state() == AnalysisListState::nothingFound; }));
    EXPECT_EQ(list.nothingView()->title(), "No similar photos");
    EXPECT_EQ(list.nothingView()->description(), "No look-alike photos beyond the exact duplicates.");
}

// Checks that the progress bar and its text follow the analysis: the bar is indeterminate before
// any report, the text counts read photos against the total, and the bar is indeterminate again
// once the report is gone.
TEST(AnalysisProgressViewTest, DeterminateWithACountOnlyFromATotalOfOne) {
    TempDir dir;
    fs::create_directories(dir / "Chats/A");
    // Three photos, so the last report should read 3 of 3.
    for (int i = 0; i < 3; ++i) drawPhoto(dir / ("Chats/A/p" + std::to_string(i) + ".jpg"), {.width = 64, .height = 48});
    AppModel model;
    AnalysisProgressView view(model, "Reading photos on this computer…");
    // A QProgressBar whose maximum is 0, with minimum 0, draws a busy indicator instead of a fill.
    EXPECT_EQ(view.bar()->maximum(), 0) << "indeterminate before any report";
    std::vector<QString> texts;
    // The text is recorded only while a progress value exists. The report that clears it at the
    // end is skipped, so texts.back() is the last counted step.
    QObject::connect(&model, &AppModel::analysisProgressChanged, &view, [&] {
        if (model.analysisProgress()) texts.push_back(view.valueText());
    });
    // Opening the clutter tab starts the analysis that reads the photos. The wait below ends when
    // its sections exist.
    scan(model, dir / "Chats", Tab::clutter);
    ASSERT_TRUE(waitUntil([&] { return model.clutterSections().has_value(); }));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "3 of 3 photos");
    EXPECT_EQ(view.bar()->maximum(), 0) << "indeterminate again once the analysis ended";
}

// Checks that one analysis finishing does not disturb another list: the look-alike list keeps its
// model unchanged and keeps its current row while the clutter analysis delivers its results.
TEST(AnalysisListTest, OneAnalysisFinishingLeavesTheOtherListAsItIs) {
    TempDir dir;
    fs::create_directories(dir / "Chats/Family");
    // Started before uniformPicture and saveJpeg, as in the other tests that use them.
    startVips();
    drawPhoto(dir / "Chats/Family/big.jpg", {.width = 800, .height = 600});
    drawPhoto(dir / "Chats/Family/small.jpg", {.width = 400, .height = 300});
    // In the clutter test, a uniform picture made with this value is listed among the dark photos,
    // so the clutter list here reaches results.
    saveJpeg(uniformPicture(400, 300, 4), dir / "Chats/Family/pocket.jpg");

    AppModel model;
    SimilarList similar(model);
    ClutterList clutter(model);
    // The static_cast gives the initializer list one element type for the two different list
    // classes.
    for (QWidget* list : {static_cast<QWidget*>(&similar), static_cast<QWidget*>(&clutter)}) {
        list->resize(800, 500);
        list->show();
    }
    scan(model, dir / "Chats", Tab::similar);
    ASSERT_TRUE(waitUntil([&] { return similar.state() == AnalysisListState::results; }));
    EntryListView& view = *similar.list();
    // The second row of the only group is the non-keeper. Its position is checked again after the
    // other analysis ends.
    const QModelIndex row = view.listModel().index(1, 0, view.listModel().sectionIndex(0));
    view.setCurrentIndex(row);
    int resets = 0;
    // Any reset of the look-alike model would drop the current index, so resets are counted
    // directly.
    QObject::connect(&view.listModel(), &QAbstractItemModel::modelReset, &similar, [&] { ++resets; });

    // The clutter analysis finishes while the look-alikes are listed.
    model.setTab(Tab::clutter);
    ASSERT_TRUE(waitUntil([&] { return clutter.state() == AnalysisListState::results; }));
    // Delivers any queued signals from the clutter result before the look-alike list is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(view.currentIndex(), view.listModel().index(1, 0, view.listModel().sectionIndex(0)));
    EXPECT_TRUE(view.currentIndex().isValid());
}

// Checks that each clutter header's button adds or removes only its own section's files, keeps
// unrelated selection, follows single ticks, and that clicking a header's title opens and closes
// that section.
TEST(ClutterListTest, HeaderButtonsActOnTheirOwnSectionAndHeadersOpenAndClose) {
    TempDir dir;
    fs::create_directories(dir / "Chats/A");
    fs::create_directories(dir / "Chats/B");
    startVips();
    // Each picture is made to land in one clutter kind. The expected order below is sticker,
    // blurry, dark.
    uniformPicture(300, 300, 200).webpsave((dir / "Chats/A/sticker.webp").c_str());
    saveJpeg(uniformPicture(400, 300, 4), dir / "Chats/A/pocket.jpg");
    saveJpeg(uniformPicture(400, 300, 130), dir / "Chats/B/fog.jpg");
    saveJpeg(uniformPicture(400, 300, 6), dir / "Chats/B/night.jpg");

    AppModel model;
    ClutterList list(model);
    list.resize(800, 600);
    list.show();
    scan(model, dir / "Chats", Tab::clutter);
    ASSERT_TRUE(waitUntil([&] { return list.state() == AnalysisListState::results; }));

    std::vector<ClutterKind> kinds;
    for (const ClutterSection& section : list.sections()) kinds.push_back(section.kind);
    ASSERT_EQ(kinds, (std::vector<ClutterKind>{ClutterKind::sticker, ClutterKind::blurry, ClutterKind::dark}));
    EntryListView& view = *list.list();
    ClutterHeader& headers = *list.headers();
    // QString::section with fields 0 to 1 keeps the first two " · " parts of the dark header's
    // title, leaving out whatever follows them.
    EXPECT_EQ(headers.titleLine(2).section(" · ", 0, 1), "Too dark · 2 files");
    // Sections start closed. The header buttons still act on all of a section's files.
    for (int row = 0; row < 3; ++row) EXPECT_FALSE(view.isExpanded(view.listModel().sectionIndex(row))) << row;

    // The button rectangle depends on the header row's style option, so it is recomputed each time
    // from the current layout.
    auto buttonOf = [&](int row) {
        const QModelIndex header = view.listModel().sectionIndex(row);
        return headers.buttonRect(rowOption(view, header), header).center();
    };
    // An id that no section lists. Selecting and deselecting a section must keep it.
    model.setSelection({"elsewhere"});
    EXPECT_EQ(headers.buttonText(2), "Select All");
    click(view, buttonOf(2));
    // The dark section's two photos are added next to the existing id, giving three ids.
    EXPECT_EQ(model.selection().ids(), (std::set<std::string>{"elsewhere", (dir / "Chats/A/pocket.jpg").string(),
                                                        (dir / "Chats/B/night.jpg").string()}));
    EXPECT_EQ(headers.buttonText(2), "Deselect");
    click(view, buttonOf(1));
    // Blurry's Select All adds fog, giving 3 + 1 = 4.
    EXPECT_EQ(model.selection().size(), 4u) << "the second section's photo is added to the first's";
    // Deselect on dark removes only pocket and night, leaving the unrelated id and fog.
    click(view, buttonOf(2));
    EXPECT_EQ(model.selection().ids(), (std::set<std::string>{"elsewhere", (dir / "Chats/B/fog.jpg").string()}));

    // Unticking one photo of a fully selected section turns its button back to "Select All".
    click(view, buttonOf(2));
    const QModelIndex dark = view.listModel().sectionIndex(2);
    list.setExpanded(ClutterKind::dark, true);
    EXPECT_TRUE(view.isExpanded(dark));
    // setData on the check role returns true when the tick is accepted, and the header text
    // follows it at once.
    EXPECT_TRUE(view.listModel().setData(view.listModel().index(0, 0, dark), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(headers.buttonText(2), "Select All");

    // A click on the header's title opens and closes it.
    const QRect header = view.visualRect(view.listModel().sectionIndex(0));
    // 40 points from the left lands on the title, away from the button, so the click toggles the
    // section instead of selecting.
    click(view, QPoint(header.left() + 40, header.center().y()));
    EXPECT_TRUE(list.isExpanded(ClutterKind::sticker));
    EXPECT_TRUE(view.isExpanded(view.listModel().sectionIndex(0)));
    click(view, QPoint(header.left() + 40, header.center().y()));
    EXPECT_FALSE(view.isExpanded(view.listModel().sectionIndex(0)));
}

// A photo of two kinds (a dark screenshot) is listed in both sections: its tick, and the header buttons of
// both sections, follow the one selection wherever it is changed. The file classifier gives one kind per
// photo, so the library's analysis, which may give several, supplies the two kinds.
TEST(ClutterListTest, PhotoInTwoSectionsShowsItsSelectionInBoth) {
    // The scripted library supplies the items and their clutter kinds. The sizes 3000, 2000 and
    // 1000 decide the row order inside each section.
    auto library = std::make_shared<ScriptedPhotosSource>();
    library->items = {
        {"shot", "Screenshot.png", 3000, MediaKind::image, Date::fromUnix(1000)},
        {"night", "IMG_2.jpg", 2000, MediaKind::image, Date::fromUnix(2000)},
        {"hello", "IMG_3.jpg", 1000, MediaKind::image, Date::fromUnix(3000)},
    };
    // shot has two kinds, so it is listed under screenshots and under dark.
    library->clutterKinds = {{"shot", {ClutterKind::screenshot, ClutterKind::dark}},
                             {"night", {ClutterKind::dark}},
                             {"hello", {ClutterKind::greeting}}};
    AppModel model(nullptr, library);
    ClutterList list(model);
    list.resize(800, 600);
    list.show();
    model.setSource(Source::photos());
    await(model.scan());
    ASSERT_EQ(model.phase(), Phase::ready()) << describe(model.phase());
    model.setTab(Tab::clutter);
    ASSERT_TRUE(waitUntil([&] { return list.state() == AnalysisListState::results; }));

    std::vector<ClutterKind> kinds;
    for (const ClutterSection& section : list.sections()) kinds.push_back(section.kind);
    // The section order is greeting, screenshot, dark. The two constants below are those section
    // indexes.
    ASSERT_EQ(kinds, (std::vector<ClutterKind>{ClutterKind::greeting, ClutterKind::screenshot, ClutterKind::dark}));
    constexpr int screenshots = 1, dark = 2;
    EntryListView& view = *list.list();
    EntryListModel& rows = view.listModel();
    ClutterHeader& headers = *list.headers();
    // Both sections are opened, so their photo rows can be addressed and ticked.
    list.setExpanded(ClutterKind::screenshot, true);
    list.setExpanded(ClutterKind::dark, true);
    // Each section lists its photos largest first: the screenshot leads both.
    const QModelIndex shotAmongScreenshots = rows.index(0, 0, rows.sectionIndex(screenshots));
    const QModelIndex shotAmongDark = rows.index(0, 0, rows.sectionIndex(dark));
    const QModelIndex nightAmongDark = rows.index(1, 0, rows.sectionIndex(dark));
    ASSERT_EQ(rows.entryAt(shotAmongScreenshots)->id, "shot");
    ASSERT_EQ(rows.entryAt(shotAmongDark)->id, "shot");
    ASSERT_EQ(rows.entryAt(nightAmongDark)->id, "night");
    // Reads a row's tick as the view sees it, through the check-state role.
    auto tick = [](const QModelIndex& row) { return row.data(Qt::CheckStateRole).value<Qt::CheckState>(); };
    auto buttonOf = [&](int section) {
        const QModelIndex header = rows.sectionIndex(section);
        return headers.buttonRect(rowOption(view, header), header).center();
    };

    // Ticked in the screenshots, ticked among the dark photos too.
    EXPECT_TRUE(rows.setData(shotAmongScreenshots, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(tick(shotAmongDark), Qt::Checked);
    EXPECT_EQ(tick(nightAmongDark), Qt::Unchecked);
    // Screenshots holds only shot, so it is full. Dark still has night unticked.
    EXPECT_EQ(headers.buttonText(screenshots), "Deselect");
    EXPECT_EQ(headers.buttonText(dark), "Select All");

    // Unticked among the dark photos, unticked in the screenshots.
    EXPECT_TRUE(rows.setData(shotAmongDark, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(tick(shotAmongScreenshots), Qt::Unchecked);
    EXPECT_EQ(headers.buttonText(screenshots), "Select All");

    // "Select All" of the dark photos selects the screenshot's section with them ...
    click(view, buttonOf(dark));
    // Selecting the dark section adds both of its photos. Through shot, this also fills the
    // screenshots section.
    EXPECT_EQ(model.selection().ids(), (std::set<std::string>{"shot", "night"}));
    EXPECT_EQ(tick(shotAmongScreenshots), Qt::Checked);
    EXPECT_EQ(headers.buttonText(screenshots), "Deselect");
    EXPECT_EQ(headers.buttonText(dark), "Deselect");
    // The greeting section shares no photo and is untouched.
    EXPECT_EQ(headers.buttonText(0), "Select All");
    // ... and "Deselect" of the screenshots takes the shared photo out of the dark photos too.
    click(view, buttonOf(screenshots));
    EXPECT_EQ(model.selection().ids(), (std::set<std::string>{"night"}));
    EXPECT_EQ(tick(shotAmongDark), Qt::Unchecked);
    EXPECT_EQ(tick(nightAmongDark), Qt::Checked);
    EXPECT_EQ(headers.buttonText(dark), "Select All");
    EXPECT_EQ(headers.buttonText(screenshots), "Select All");
}

// Three chats that differ in total size and age. A holds 201 × 1000 = 201,000 bytes, B holds 200 ×
// 100 = 20,000, and C holds 1 byte, last changed 400 days before now.
class ChatsListTest : public ::testing::Test {
protected:
    TempDir dir;
    static constexpr double now = 1'780'000'000;           // mid 2026
    // 400 days of 86,400 seconds each, with the same seconds scale as now.
    static constexpr double thirteenMonthsAgo = now - 400 * 86400.0;

    void SetUp() override {
        // Chat A: 201 files of 1000 bytes; chat B: 200 of 100 bytes; chat C: one byte, over a year old.
        for (int i = 0; i < 201; ++i) file("Chats/A/a" + std::to_string(i) + ".opus", 1000, now - 86400);
        for (int i = 0; i < 200; ++i) file("Chats/B/b" + std::to_string(i) + ".opus", 100, now - 86400);
        file("Chats/C/c.opus", 1, thirteenMonthsAgo);
    }
    void file(const std::string& relative, size_t bytes, double modified) {
        // Writes a file of the given byte count, then sets its modification time.
        setModified(dir.write(relative, std::string(bytes, 'x')), modified);
    }
};

// With a cap of 200 rows, A lists its first 200 files and one note row for the rest. B has exactly
// 200 files, so it gets no note.
TEST_F(ChatsListTest, GroupsCappedAtTheirRowsWithTheRestInOneLine) {
    AppModel model;
    scan(model, dir / "Chats", Tab::chats);
    ChatsList list(model, 200);
    list.resize(900, 600);
    list.show();
    EXPECT_EQ(list.countLabel()->text(), "3 chats");
    ASSERT_EQ(list.chats().size(), 3u);
    // A is first as the largest chat.
    EXPECT_EQ(list.chats()[0].chat->name, "A");

    EntryListModel& rows = list.list()->listModel();
    list.setExpanded("A", true);
    list.setExpanded("B", true);
    const QModelIndex a = rows.sectionIndex(0);
    const QModelIndex b = rows.sectionIndex(1);
    ASSERT_EQ(rows.rowCount(a), 201);
    EXPECT_TRUE(rows.index(200, 0, a).data(EntryListModel::IsNoteRole).toBool());
    // 201 files minus 200 shown leaves 1 in the note.
    EXPECT_EQ(rows.index(200, 0, a).data().toString(), "and 1 smaller files (Select All includes them)");
    // The note row has no entry behind it.
    EXPECT_EQ(rows.entryAt(rows.index(200, 0, a)), nullptr);
    ASSERT_EQ(rows.rowCount(b), 200) << "exactly 200 files: no line";
    EXPECT_FALSE(rows.index(199, 0, b).data(EntryListModel::IsNoteRole).toBool());

    // "Select All" takes the file that is not shown too; unticking one file turns the button back.
    ChatRow& headers = *list.rows();
    EntryListView& view = *list.list();
    EXPECT_EQ(headers.buttonText(0), "Select All");
    click(view, headers.headerLayout(rowOption(view, a), a).button.center());
    // All 201 files are selected, including the one behind the note.
    EXPECT_EQ(model.selection().size(), 201u);
    EXPECT_EQ(headers.buttonText(0), "Deselect");
    EXPECT_EQ(headers.buttonText(1), "Select All");
    // Unticking any single file makes the chat partly selected again.
    EXPECT_TRUE(rows.setData(rows.index(3, 0, a), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(headers.buttonText(0), "Select All");
    // The first click selects the whole chat again. The second deselects it, which leaves the
    // selection empty.
    click(view, headers.headerLayout(rowOption(view, a), a).button.center());
    click(view, headers.headerLayout(rowOption(view, a), a).button.center());
    EXPECT_TRUE(model.selection().empty());
}

// Each bar's width is the chat's size divided by the largest chat's size, times the bar area. For
// example, with a 500-point area, B gets 500 × 20,000 / 201,000 ≈ 49.8 points. C's single byte
// would give almost 0, so it is raised to the 4-point minimum.
TEST_F(ChatsListTest, BarsCompareWithTheLargestChatAndAreNeverShorterThanFourPoints) {
    AppModel model;
    scan(model, dir / "Chats", Tab::chats);
    ChatsList list(model, 200);
    list.resize(900, 600);
    list.show();
    EntryListView& view = *list.list();
    auto layout = [&](int row) {
        const QModelIndex header = view.listModel().sectionIndex(row);
        return list.rows()->headerLayout(rowOption(view, header), header);
    };
    const ChatRow::Layout largest = layout(0);
    ASSERT_GT(largest.barArea.width(), 100);
    EXPECT_EQ(largest.bar.width(), largest.barArea.width());
    // 20,000 bytes against 201,000.
    EXPECT_NEAR(layout(1).bar.width(), layout(1).barArea.width() * 20000.0 / 201000.0, 1.0);
    EXPECT_EQ(layout(2).bar.width(), 4);
}

// The age filter keeps only files older than the chosen age. One year leaves only C, whose files
// are 400 days old. Two years leaves nothing, which shows the nothing-matches view and zero chats.
TEST_F(ChatsListTest, AgeFilterRefiltersCountsAndEmptiesToNothingMatches) {
    AppModel model;
    scan(model, dir / "Chats", Tab::chats);
    ChatsList list(model, 200);
    // C is opened before filtering, to check that its open state survives the refilter.
    list.setExpanded("C", true);
    model.setAgeFilter(AgeFilter::oneYear);
    EXPECT_EQ(list.countLabel()->text(), "1 chat");
    ASSERT_EQ(list.chats().size(), 1u);
    EXPECT_EQ(list.chats()[0].chat->id, "C");
    // With only C left, C is the largest chat, so its fraction is 1.
    EXPECT_EQ(list.fraction(0), 1.0) << "rescaled to the new largest chat";
    EXPECT_TRUE(list.list()->isExpanded(list.list()->listModel().sectionIndex(0))) << "open chats stay open";

    model.setAgeFilter(AgeFilter::twoYears);
    EXPECT_TRUE(list.isShowingNothing());
    EXPECT_EQ(list.nothingView()->title(), "Nothing matches");
    EXPECT_EQ(list.nothingView()->description(), "No files that old.");
    EXPECT_EQ(list.countLabel()->text(), "0 chats");
}

// Sixty photos in one chat, with the window only 420 high. The store is cleared first, so every
// cached picture counted was made by this view.
TEST(ThumbnailViewTest, PicturesAreMadeForTheRowsOnScreenOnly) {
    TempDir dir;
    fs::create_directories(dir / "Chats/A");
    for (int i = 0; i < 60; ++i)
        drawPhoto(dir / "Chats/A" / ("p" + std::to_string(100 + i) + ".jpg"), {.width = 120 + i, .height = 90});
    ThumbnailStore::shared().clear();
    AppModel model;
    scan(model, dir / "Chats", Tab::chats);
    ChatsList list(model, 200);
    list.resize(700, 420);
    list.show();
    list.setExpanded("A", true);
    EntryListView& view = *list.list();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

    auto cachedCount = [&] {
        int count = 0;
        for (const Entry& entry : model.allEntries())
            if (ThumbnailStore::shared().cached(ThumbnailStore::fileKey(entry.id, ThumbnailView::side))) ++count;
        return count;
    };
    // The count is taken only after pictures exist and no request is still open.
    ASSERT_TRUE(waitUntil([&] { return cachedCount() > 0 && view.thumbnails().requestsInProgress() == 0; }));
    const int shown = cachedCount();
    EXPECT_LT(shown, 15) << "only the rows on screen get pictures";
    // Scrolling to the end brings pictures for the rows shown there.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    const Entry* lastRow = view.listModel().entryAt(view.listModel().index(59, 0, view.listModel().sectionIndex(0)));
    ASSERT_NE(lastRow, nullptr);
    // A copy of the entry is kept, so the wait below does not depend on the model's storage
    // staying put.
    const Entry last = *lastRow;
    ASSERT_TRUE(waitUntil([&] {
        return ThumbnailStore::shared().cached(ThumbnailStore::fileKey(last.id, ThumbnailView::side)).has_value();
    }));
    // Fewer than 35 of the 60 are cached, so the rows scrolled past were never given pictures.
    EXPECT_LT(cachedCount(), 35);
}

// Checks that a picture whose decoding failed is not remembered as failed: when its row is shown
// again, it is requested again.
TEST(ThumbnailViewTest, AFailedPictureIsTriedAgainWhenItsRowAppearsAgain) {
    TempDir dir;
    dir.write("Chats/A/late.jpg", "not a picture yet");
    ThumbnailStore::shared().clear();
    AppModel model;
    scan(model, dir / "Chats", Tab::chats);
    ChatsList list(model, 200);
    list.resize(700, 420);
    EntryListView& view = *list.list();
    int finished = 0;
    // Connected before show, so the first request is counted.
    QObject::connect(&view.thumbnails(), &ThumbnailView::requestFinished, &list, [&] { ++finished; });
    list.show();
    list.setExpanded("A", true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // Exactly one finished request and none open means the failed attempt is over.
    ASSERT_TRUE(waitUntil([&] { return finished == 1 && view.thumbnails().requestsInProgress() == 0; }));
    const std::string id = (dir / "Chats/A/late.jpg").string();
    auto cached = [&] { return ThumbnailStore::shared().cached(ThumbnailStore::fileKey(id, ThumbnailView::side)).has_value(); };
    ASSERT_FALSE(cached());

    // The file becomes a picture; the chat is closed and opened again, without a scroll.
    drawPhoto(dir / "Chats/A/late.jpg", {.width = 120, .height = 90});
    list.setExpanded("A", false);
    // repaint paints right away, so the closed state is drawn before the chat opens again and the
    // row reappears.
    view.viewport()->repaint();
    list.setExpanded("A", true);
    view.viewport()->repaint();
    EXPECT_TRUE(waitUntil(cached));
}
