// The selection's set of ids, kept as marks on a shared list of entries plus the ids of no entry.
#include <gtest/gtest.h>

#include "model/Selection.h"

using namespace tidlow;

namespace {

// The id fills both of the first two fields, so an entry's id is also its other name; the size
// defaults to 1 for tests that do not filter on it.
Entry entry(std::string id, int64_t size = 1) { return Entry{id, id, "/", size, MediaKind::image, Date::fromUnix(0)}; }

// The order is built from the entries while they are still here, before both are moved into the
// shared index.
std::shared_ptr<const EntryIndex> indexOf(std::vector<Entry> entries) {
    EntryIdOrder order(entries);
    return std::make_shared<const EntryIndex>(std::move(entries), std::move(order));
}

// Builds entries of size 1 from bare ids, keeping their order and any repeats.
std::shared_ptr<const EntryIndex> indexOf(const std::vector<std::string>& ids) {
    std::vector<Entry> entries;
    for (const std::string& id : ids) entries.push_back(entry(id));
    return indexOf(std::move(entries));
}

// Records ids in the order forEachEntry visits them, so a repeated entry shows twice.
std::vector<std::string> visitedIds(const Selection& selection) {
    std::vector<std::string> ids;
    selection.forEachEntry([&ids](const Entry& entry) { ids.push_back(entry.id); });
    return ids;
}

} // namespace

// Each case starts from ids alone and binds them afterwards, so ids with no entry must survive
// binding.
TEST(SelectionTest, BindingKeepsTheIdsAndFindsTheirEntries) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;  // ids in list order
        std::set<std::string> selected;
        std::vector<std::string> visited;  // the entries found, in list order
    };
    const Case cases[] = {
        {"nothing selected", {"a", "b"}, {}, {}},
        {"list order, not id order", {"c", "a", "b"}, {"a", "c"}, {"c", "a"}},
        {"an id of no entry is kept aside", {"c", "a", "b"}, {"a", "gone", "zz"}, {"a"}},
        {"a repeated id finds every entry", {"a", "b", "a"}, {"a"}, {"a", "a"}},
        {"no entries at all", {}, {"x"}, {}},
        {"unsorted list with ids before, between and after", {"m", "d", "t"}, {"a", "d", "k", "t", "z"}, {"d", "t"}},
    };
    for (const Case& c : cases) {
        Selection selection(c.selected);
        selection.bindTo(indexOf(c.entries));
        EXPECT_EQ(selection.ids(), c.selected) << c.name;
        EXPECT_EQ(selection.size(), c.selected.size()) << c.name;
        EXPECT_EQ(visitedIds(selection), c.visited) << c.name;
        // The probe ids include ones that are neither listed nor selected, so contains must answer
        // from the ids and not only from the marked entries.
        for (const std::string id : {"a", "b", "c", "d", "gone", "t", "x", "z"})
            EXPECT_EQ(selection.contains(id), c.selected.contains(id)) << c.name << ": " << id;
        // Equality ignores whether an index is bound.
        EXPECT_EQ(selection, Selection(c.selected)) << c.name << ": equal to the same ids without an index";
    }
}

TEST(SelectionTest, InsertAndEraseTellWhetherTheyChangedIt) {
    // "b" is listed twice, "a" once, and "elsewhere" never.
    Selection selection(indexOf(std::vector<std::string>{"b", "a", "b"}));
    EXPECT_TRUE(selection.empty());
    EXPECT_TRUE(selection.insert("b"));
    EXPECT_FALSE(selection.insert("b"));
    // An id with no entry still counts as a change and is kept.
    EXPECT_TRUE(selection.insert("elsewhere"));
    EXPECT_FALSE(selection.insert("elsewhere"));
    EXPECT_EQ(selection.ids(), (std::set<std::string>{"b", "elsewhere"}));
    // One insert of "b" marks both of its entries.
    EXPECT_EQ(visitedIds(selection), (std::vector<std::string>{"b", "b"}));

    // Erasing a listed id that is not selected, or an unknown one, changes nothing and returns
    // false.
    EXPECT_FALSE(selection.erase("a"));
    EXPECT_FALSE(selection.erase("never"));
    EXPECT_TRUE(selection.erase("b"));
    EXPECT_FALSE(selection.contains("b"));
    EXPECT_TRUE(selection.erase("elsewhere"));
    EXPECT_TRUE(selection.empty());
    // Once emptied, it equals a selection that was never bound.
    EXPECT_EQ(selection, Selection());
}

TEST(SelectionTest, MatchingMarksInOnePassAndCountsEachIdOnce) {
    const auto index = indexOf({entry("a", 1), entry("b", 5), entry("c", 9), entry("a", 7)});
    // Sizes are 1, 5, 9 and 7, so "b", "c" and the second "a" pass.
    const Selection large = Selection::matching(index, [](const Entry& e) { return e.size >= 5; });
    // One of the entries of "a" passes, so "a" is selected, and with it its other entry.
    EXPECT_EQ(large.ids(), (std::set<std::string>{"a", "b", "c"}));
    // Three distinct ids, though four entries are visited.
    EXPECT_EQ(large.size(), 3u);
    EXPECT_EQ(visitedIds(large), (std::vector<std::string>{"a", "b", "c", "a"}));
    EXPECT_EQ(Selection::matching(index, [](const Entry&) { return false; }), Selection());
}

TEST(SelectionTest, PositionsMarkTheirEntriesAndEveryEntryOfTheSameId) {
    const auto index = indexOf({entry("a"), entry("b"), entry("c"), entry("a")});
    // Positions 3 and 1 name the second "a" and "b"; the first "a" is marked through its id, and
    // visiting stays in list order whatever order the positions come in.
    const Selection picked = Selection::atPositions(index, {3, 1});
    EXPECT_EQ(picked.ids(), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(picked.size(), 2u);
    EXPECT_EQ(visitedIds(picked), (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(picked, Selection({"a", "b"}));
    EXPECT_EQ(Selection::atPositions(index, {}), Selection());
}

TEST(SelectionTest, ARescanKeepsTheIdsThatStillHaveEntries) {
    Selection selection({"a", "b", "gone"});
    selection.bindTo(indexOf(std::vector<std::string>{"a", "b"}));
    // This copy stays bound to the first index.
    const Selection before = selection;

    // The next scan no longer lists "b": it is kept aside, and found again when a later scan lists it.
    selection.bindTo(indexOf(std::vector<std::string>{"c", "a"}));
    // "b" and "gone" are not listed here, yet equality with the copy still holds across the two
    // indexes.
    EXPECT_EQ(visitedIds(selection), (std::vector<std::string>{"a"}));
    EXPECT_EQ(selection, before);
    selection.bindTo(indexOf(std::vector<std::string>{"b", "gone", "a"}));
    // Both ids kept aside are found again when a later list holds them.
    EXPECT_EQ(visitedIds(selection), (std::vector<std::string>{"b", "gone", "a"}));
    EXPECT_EQ(selection.ids(), (std::set<std::string>{"a", "b", "gone"}));

    // On one index, equality compares the marks; one id less differs.
    Selection fewer = selection;
    // Erasing an id that now has an entry makes the selections differ, and inserting it back makes
    // them equal again.
    fewer.erase("gone");
    EXPECT_NE(fewer, selection);
    fewer.insert("gone");
    EXPECT_EQ(fewer, selection);
}
