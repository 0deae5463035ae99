// The model's value types, the lists it derives from its fields, and which assignments tell the views.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "model/AppModel.h"
#include "model/DerivedLists.h"
#include "model/Source.h"
#include "model/Tab.h"

using namespace tidlow;

namespace {

// Builds a test entry whose first two fields both hold the id, in folder "/" and of image kind, so
// cases differ only in id, size and date; without a date it is Unix time 0, which counts as old
// under any age filter.
Entry entry(std::string id, int64_t size, Date modified = Date::fromUnix(0)) {
    return Entry{id, id, "/", size, MediaKind::image, modified};
}

// Reduces entries to their ids in list order, so a whole ordering can be compared in one
// expectation.
std::vector<std::string> idsOf(const std::vector<Entry>& entries) {
    std::vector<std::string> ids;
    for (const Entry& e : entries) ids.push_back(e.id);
    return ids;
}

// Fixing the calendar to UTC and "now" to a constant keeps the age cut-offs giving the same result
// on any machine.
const Calendar utc("UTC");
// 2024-06-15 12:00:00 UTC.
const Date now = Date::fromUnix(1718452800);
// 122 days of 86400 seconds before now, past a three-month cut-off.
const Date fourMonthsAgo = Date::fromUnix(1718452800 - 122 * 86400.0);
// Seven days before now, inside every age cut-off used here.
const Date lastWeek = Date::fromUnix(1718452800 - 7 * 86400.0);

} // namespace

// A folder source's id is its full path and its label is the last path component; the two WhatsApp
// locations and Photos have fixed ids.
TEST(SourceTest, IdentityLabelsAndEquality) {
    const Source whatsApp = Source::mac(WhatsAppLocation::whatsApp);
    const Source business = Source::mac(WhatsAppLocation::business);
    const Source folder = Source::folder("/media/backup/Exported chat");
    EXPECT_EQ(whatsApp.id(), "whatsApp");
    EXPECT_EQ(whatsApp.displayLabel(), "WhatsApp on this computer");
    EXPECT_EQ(business.id(), "business");
    EXPECT_EQ(business.displayLabel(), "WhatsApp Business on this computer");
    EXPECT_EQ(Source::photos().id(), "photos");
    EXPECT_EQ(Source::photos().displayLabel(), "WhatsApp in Pictures");
    EXPECT_EQ(folder.id(), "/media/backup/Exported chat");
    EXPECT_EQ(folder.displayLabel(), "Exported chat");

    // Sources of different kinds never compare equal, even the root folder against a fixed
    // location.
    EXPECT_NE(whatsApp, business);
    EXPECT_NE(folder, Source::folder("/media/backup"));
    EXPECT_NE(Source::folder("/"), whatsApp);
    EXPECT_NE(Source::folder("/"), Source::photos());
    // A folder handed over with a trailing separator is the same folder.
    EXPECT_EQ(Source::folder("/media/backup/Exported chat/"), folder);
    // Equal sources hash alike, also where their texts differ.
    const std::pair<Source, Source> equal[] = {
        {Source::folder("/a/"), Source::folder("/a")},
        {Source::folder("/a//b"), Source::folder("/a/b")},
        {Source::folder("//a///b//"), Source::folder("/a/b")},
    };
    // Each pair must compare equal and give the same std::hash value; the id is streamed into the
    // failure message to show which pair failed.
    for (const auto& [one, other] : equal) {
        EXPECT_EQ(one, other) << one.id();
        EXPECT_EQ(std::hash<Source>{}(one), std::hash<Source>{}(other)) << one.id();
    }
}

TEST(TabTest, TitlesAreTheTextValues) {
    const char* titles[] = {"Duplicates", "Similar", "Clutter", "Chats", "Large & old"};
    // The loop runs over allTabs, so titles must list the same tabs in the same order.
    for (size_t i = 0; i < allTabs.size(); ++i) {
        EXPECT_EQ(rawValue(allTabs[i]), titles[i]);
        EXPECT_EQ(tabFromRawValue(titles[i]), allTabs[i]);
    }
    // Lookup needs the exact title: a different case or a leading part of a title gives no tab.
    EXPECT_EQ(tabFromRawValue("duplicates"), std::nullopt);
    EXPECT_EQ(tabFromRawValue("Large"), std::nullopt);
}

// Two phases are equal only when both the kind and the carried text match.
TEST(PhaseTest, EqualityIncludesTheText) {
    EXPECT_EQ(Phase::working("a"), Phase::working("a"));
    EXPECT_NE(Phase::working("a"), Phase::working("b"));
    EXPECT_NE(Phase::working("a"), Phase::failed("a"));
    EXPECT_EQ(Phase::ready(), Phase::ready());
    EXPECT_NE(Phase::idle(), Phase::ready());
}

// 1 + 4 = 5, and an empty list sums to 0.
TEST(DerivedListsTest, TotalSizeAddsTheSizes) {
    EXPECT_EQ(totalSize({entry("a", 1), entry("c", 4)}), 5);
    EXPECT_EQ(totalSize({}), 0);
}

TEST(DerivedListsTest, ReclaimableBytesCountOnlyExtras) {
    const std::vector<DuplicateSection> sections = {{entry("k1", 10), {entry("x1", 10), entry("x2", 10)}},
                                                    {entry("k2", 7), {entry("y1", 7)}}};
    // Only the extras in each section count, never the section's first entry: 10 + 10 from x1 and
    // x2, plus 7 from y1, gives 27.
    EXPECT_EQ(reclaimableDuplicateBytes(sections), 27);
    EXPECT_EQ(reclaimableDuplicateBytes({}), 0);
}

TEST(DerivedListsTest, LargeEntries) {
    const std::vector<Entry> entries = {
        entry("just below", 19'999'999),
        entry("exactly", 20'000'000),
        entry("big, old", 50'000'000, fourMonthsAgo),
        entry("equal size first", 30'000'000),
        entry("equal size second", 30'000'000, fourMonthsAgo),
        entry("big, recent", 60'000'000, lastWeek),
    };
    // The threshold counts (equal sizes pass), largest first, equal sizes in list order.
    EXPECT_EQ(idsOf(largeEntries(entries, 20, AgeFilter::any, now, utc)),
              (std::vector<std::string>{"big, recent", "big, old", "equal size first", "equal size second",
                                        "exactly"}));
    // Older than three months: the recent file is left out.
    EXPECT_EQ(idsOf(largeEntries(entries, 20, AgeFilter::threeMonths, now, utc)),
              (std::vector<std::string>{"big, old", "equal size first", "equal size second", "exactly"}));
    // A 100 MB threshold is 100,000,000 bytes, above the largest entry of 60,000,000, so nothing
    // passes.
    EXPECT_EQ(largeEntries(entries, 100, AgeFilter::any, now, utc).size(), 0u);
    // With a threshold of 0 every size passes, so all six entries come back, including "just
    // below".
    EXPECT_EQ(largeEntries(entries, 0, AgeFilter::any, now, utc).size(), entries.size());
}

// The mixed chat totals 500 + 100 = 600 bytes, and the two old chats 300 each; the last section
// has an empty id and no entries.
TEST(DerivedListsTest, FilteredChats) {
    const std::vector<ChatSection> chats = {
        {"recent", "Recent only", {entry("r1", 900, lastWeek)}},
        {"mixed", "Mixed", {entry("m-new", 500, lastWeek), entry("m-old", 100, fourMonthsAgo)}},
        {"old-a", "Old A", {entry("a1", 300, fourMonthsAgo)}},
        {"old-b", "Old B", {entry("b1", 300, fourMonthsAgo)}},
        {"", "Not in a chat folder", {}},
    };
    // Renders each section as "id:count", so both the order and the per-chat filtering are checked
    // at once.
    auto summary = [](const std::vector<ChatSection>& sections) {
        std::vector<std::string> out;
        for (const ChatSection& s : sections) out.push_back(s.id + ":" + std::to_string(s.entries.size()));
        return out;
    };
    // Any age: every chat with entries, largest total first (mixed 600 before old ones 300).
    EXPECT_EQ(summary(filteredChats(chats, AgeFilter::any, now, utc)),
              (std::vector<std::string>{"recent:1", "mixed:2", "old-a:1", "old-b:1"}));
    // Older than three months: the recent chat is gone, the mixed one keeps its old file only and now totals
    // 100; equal totals keep their order.
    EXPECT_EQ(summary(filteredChats(chats, AgeFilter::threeMonths, now, utc)),
              (std::vector<std::string>{"old-a:1", "old-b:1", "mixed:1"}));
}

TEST(DerivedListsTest, AvailableTabs) {
    // The Photos source offers every tab except Chats.
    EXPECT_EQ(availableTabs(Source::photos()),
              (std::vector<Tab>{Tab::duplicates, Tab::similar, Tab::clutter, Tab::large}));
    // No source, a WhatsApp location and a plain folder all get the full tab list in allTabs
    // order.
    const std::vector<Tab> all(allTabs.begin(), allTabs.end());
    EXPECT_EQ(availableTabs(std::nullopt), all);
    EXPECT_EQ(availableTabs(Source::mac(WhatsAppLocation::business)), all);
    EXPECT_EQ(availableTabs(Source::folder("/tmp")), all);
}

TEST(AppModelStateTest, StartValues) {
    AppModel model;
    EXPECT_EQ(model.source(), Source::mac(WhatsAppLocation::whatsApp));
    EXPECT_EQ(model.phase(), Phase::idle());
    EXPECT_EQ(model.tab(), Tab::duplicates);
    EXPECT_EQ(model.largeThresholdMB(), 20);
    EXPECT_EQ(model.ageFilter(), AgeFilter::any);
    EXPECT_TRUE(model.selection().empty());
    EXPECT_EQ(model.lastResult(), std::nullopt);
    EXPECT_EQ(model.previewURL(), std::nullopt);
    EXPECT_EQ(model.summary(), ScanSummary{});
    EXPECT_FALSE(model.similarSections().has_value());
    EXPECT_FALSE(model.clutterSections().has_value());
    EXPECT_FALSE(model.isFindingSimilar());
    EXPECT_FALSE(model.isFindingClutter());
    EXPECT_FALSE(model.analysisProgress().has_value());
    // A stop flag exists from the start and is not yet stopped.
    ASSERT_NE(model.analysisStop(), nullptr);
    EXPECT_FALSE(model.analysisStop()->isStopped());
    // Each new model gets its own scan ID.
    EXPECT_NE(AppModel().scanID(), model.scanID());
}

TEST(AppModelStateTest, EqualValuesAreStoredSilently) {
    AppModel model;
    QSignalSpy source(&model, &AppModel::sourceChanged);
    QSignalSpy tab(&model, &AppModel::shownTabChanged);
    QSignalSpy selection(&model, &AppModel::selectionChanged);
    QSignalSpy preview(&model, &AppModel::previewURLChanged);

    // Every setter here gets the value the model already holds, so no change signal fires.
    model.setSource(Source::mac(WhatsAppLocation::whatsApp));
    model.setTab(Tab::duplicates);
    model.setSelection({});
    model.setPreviewURL(std::nullopt);
    EXPECT_EQ(source.count() + tab.count() + selection.count() + preview.count(), 0);

    // WhatsApp to Business, then to no source, are two changes and two signals; the second
    // identical preview path is silent, so preview counts one.
    model.setSource(Source::mac(WhatsAppLocation::business));
    model.setSource(std::nullopt);
    model.setPreviewURL(std::filesystem::path("/tmp/a.jpg"));
    model.setPreviewURL(std::filesystem::path("/tmp/a.jpg"));
    EXPECT_EQ(source.count(), 2);
    EXPECT_EQ(preview.count(), 1);
}

TEST(AppModelStateTest, OneIdIsTickedAndUntickedInPlace) {
    AppModel model;
    QSignalSpy selection(&model, &AppModel::selectionChanged);
    model.insertIntoSelection("a");
    model.insertIntoSelection("a");  // already there: silent
    model.insertIntoSelection("b");
    EXPECT_EQ(model.selection().ids(), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(selection.count(), 2);
    model.removeFromSelection("a");
    model.removeFromSelection("zzz");  // never there: silent
    EXPECT_EQ(model.selection().ids(), (std::set<std::string>{"b"}));
    // Inserting a, inserting b and removing a are three changes; the repeated insert and the
    // absent remove add none.
    EXPECT_EQ(selection.count(), 3);
}

TEST(AppModelStateTest, FiltersEmptyTheSelectionOnlyWhenTheyChange) {
    AppModel model;
    QSignalSpy threshold(&model, &AppModel::largeThresholdMBChanged);
    QSignalSpy age(&model, &AppModel::ageFilterChanged);

    // 20 MB and any age are the start values, so these calls change nothing and the selection
    // survives.
    model.setSelection({"a", "b"});
    model.setLargeThresholdMB(20);
    model.setAgeFilter(AgeFilter::any);
    EXPECT_EQ(model.selection().ids(), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(threshold.count() + age.count(), 0);

    // A real change of the threshold, from 20 to 50, empties the selection and signals once.
    model.setLargeThresholdMB(50);
    EXPECT_TRUE(model.selection().empty());
    EXPECT_EQ(threshold.count(), 1);

    model.setSelection({"a"});
    // A real change of the age filter empties the selection just the same.
    model.setAgeFilter(AgeFilter::sixMonths);
    EXPECT_TRUE(model.selection().empty());
    EXPECT_EQ(age.count(), 1);
}

TEST(AppModelStateTest, ChangingTheTabClearsTheMessageAndTheSelection) {
    AppModel model;
    // finish stores its text as the last result that changing the tab is expected to clear.
    model.finish("Moved 2 files to the Trash.");
    model.setSelection({"x"});

    // The tab already shown: nothing more happens.
    model.setTab(Tab::duplicates);
    EXPECT_EQ(model.lastResult(), "Moved 2 files to the Trash.");
    EXPECT_EQ(model.selection().ids(), (std::set<std::string>{"x"}));

    // Switching to a different tab clears both the last result and the selection.
    model.setTab(Tab::large);
    EXPECT_EQ(model.lastResult(), std::nullopt);
    EXPECT_TRUE(model.selection().empty());

    model.selectAllButBest();  // no look-alike sections yet
    EXPECT_TRUE(model.selection().empty());
}

TEST(AppModelStateTest, CancelStopsTheCurrentFlagAndTellsTheProgressEveryTime) {
    AppModel model;
    QSignalSpy progress(&model, &AppModel::analysisProgressChanged);
    QSignalSpy stop(&model, &AppModel::analysisStopChanged);
    // The shared pointer is kept to check that cancelling stops this same flag instead of swapping
    // in a new one.
    const auto flag = model.analysisStop();
    // Cancelling twice leaves the flag stopped and sends no stop-changed signal, since the flag
    // object stays the same.
    model.cancelAnalysis();
    model.cancelAnalysis();
    EXPECT_TRUE(flag->isStopped());
    EXPECT_EQ(model.analysisStop(), flag);
    EXPECT_EQ(stop.count(), 0);
    EXPECT_EQ(progress.count(), 2);  // absent assigned twice, told twice
}
