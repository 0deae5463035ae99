// The analysis cache on real files in a temporary folder: what it reads when, what it writes, broken and
// unwritable files, the cap, and that its operations come back on the caller's thread in the order asked.
#include <filesystem>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "BinaryPropertyList.h"
#include "FileContents.h"
#include "Log.h"
#include "StoredPrints.h"
#include "model/AnalysisCache.h"
#include "support/ModelTestSupport.h"
#include "support/EnforcedFilePermissions.h"
#include "support/TempDir.h"

using namespace tidlow;
namespace fs = std::filesystem;

namespace {

using TraitsByKey = AnalysisCache::TraitsByKey;
using PrintsByKey = AnalysisCache::PrintsByKey;

using test::await;

// Every field is derived from n, so different numbers give traits that compare unequal; n = 3
// gives {3, 6, false, "text 3", 0.5, 0.003, 0.25}.
ImageTraits traitsNumber(int64_t n) { return {n, 2 * n, n % 2 == 0, "text " + std::to_string(n), 0.5, 0.001 * n, 0.25}; }

TraitsByKey traitsFor(int from, int count) {
    TraitsByKey out;
    // For i = 5 the key is "/chat/1000005.jpg|10|20"; the offset keeps every number seven digits
    // long for i below 9,000,000, so key text sorts in the same order as i.
    for (int i = from; i < from + count; ++i) out.emplace("/chat/" + std::to_string(1000000 + i) + ".jpg|10|20", traitsNumber(i));
    return out;
}

PrintsByKey printsFor(const std::string& folder, int count) {
    PrintsByKey out;
    // Keys carry the folder, so prints made for "/a" and "/b" never share a key; the vector grows
    // by 0.5 per index, so each print differs from the others.
    for (int i = 0; i < count; ++i) out.emplace(folder + "/" + std::to_string(i) + ".jpg|1|2", PhotoPrint{{0.5f * i, -1.0f, 0.25f}, 1.5});
    return out;
}

// Yields nullopt only when the file cannot be read; content that is not JSON makes
// nlohmann::json::parse throw, so this suits only files the cache has written.
std::optional<nlohmann::json> traitsFile(const fs::path& folder) {
    const auto bytes = readFileContents(folder / "analysis.json");
    if (!bytes) return std::nullopt;
    return nlohmann::json::parse(*bytes);
}

/// Collects the lines logged in the category "cache" while alive.
class CacheLog {
public:
    CacheLog() {
        // The sink may be called from a thread other than the test's, hence the lock; only error
        // lines of the "cache" category are kept, and the sink that was installed before is saved
        // so it can be put back.
        previous_ = setLogSink([this](const LogLine& line) {
            std::lock_guard lock(mutex_);
            if (line.category == "cache" && line.level == LogLevel::error) lines_.push_back(line.message);
        });
    }
    // Restores the earlier sink, so a CacheLog must end before anything that relies on that sink
    // logs again.
    ~CacheLog() { setLogSink(previous_); }
    // Returns a copy taken under the lock, so callers never read the vector while the sink appends
    // to it.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    // Mutable so that the const lines() can still lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    LogSink previous_;
};

} // namespace

TEST(AnalysisCacheTest, FirstSaveCreatesTheFolderWithVersion2) {
    test::TempDir temporary;
    const fs::path folder = temporary / "data/Tidlow";
    AnalysisCache cache(folder);
    EXPECT_TRUE(await(cache.traits()).empty());
    EXPECT_FALSE(fs::exists(folder));  // reading creates nothing

    // The first save creates the missing folders and writes version 2, with one "traits" entry and
    // one "order" entry per key.
    await(cache.remember(traitsFor(0, 3)));
    const auto file = traitsFile(folder);
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["version"], 2);
    EXPECT_EQ((*file)["traits"].size(), 3u);
    EXPECT_EQ((*file)["order"].size(), 3u);
    EXPECT_EQ(await(cache.traits()), traitsFor(0, 3));

    // A later launch reads what was saved.
    AnalysisCache relaunched(folder);
    // A second cache on the same folder has nothing in memory, so this answer comes from the file.
    EXPECT_EQ(await(relaunched.traits()), traitsFor(0, 3));
}

TEST(AnalysisCacheTest, VersionReadFromTheFileIsWrittenBack) {
    test::TempDir folder;
    StoredTraits stored;
    stored.version = 7;
    // The version is set to 7 so the check can tell whether the file's version is kept or replaced
    // by the cache's own 2.
    stored.add(traitsFor(0, 2));
    folder.write("analysis.json", stored.encode());
    AnalysisCache cache(folder.path());
    await(cache.remember(traitsFor(2, 1)));
    const auto file = traitsFile(folder.path());
    EXPECT_EQ((*file)["version"], 7);
    // The order lists the two keys read from the file first, then the key added in this launch.
    EXPECT_EQ((*file)["order"], nlohmann::json(std::vector<std::string>{"/chat/1000000.jpg|10|20", "/chat/1000001.jpg|10|20", "/chat/1000002.jpg|10|20"}));
}

TEST(AnalysisCacheTest, BrokenTraitsFilesCountAsEmptyAndAreReplaced) {
    StoredTraits good;
    good.add(traitsFor(0, 2));
    const std::string goodJson = good.encode();
    // Parses the good file, removes one top-level member and dumps it again, so exactly one
    // required part is missing.
    auto without = [&](const std::string& key) {
        auto json = nlohmann::json::parse(goodJson);
        json.erase(key);
        return json.dump();
    };
    // Each `from` must occur in goodJson exactly as written, which depends on the encoder's
    // compact output; otherwise find returns npos and replace throws std::out_of_range.
    auto spoiled = [&](const std::string& from, const std::string& to) {
        std::string json = goodJson;
        json.replace(json.find(from), from.size(), to);
        return json;
    };
    // Each case breaks a single thing: the syntax, a required member, the type of a member or of a
    // record field, or the format of the whole file.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"truncated", goodJson.substr(0, goodJson.size() / 2)},
        {"order missing", without("order")},
        {"traits missing", without("traits")},
        {"version as text", spoiled("\"version\":2", "\"version\":\"2\"")},
        {"traits as an array", R"({"version":2,"traits":[],"order":[]})"},
        {"a record's width as a real", spoiled("\"width\":0", "\"width\":0.0")},
        {"a record's hasAlpha as text", spoiled("\"hasAlpha\":true", "\"hasAlpha\":\"true\"")},
        {"an order entry as a number", spoiled("\"order\":[", "\"order\":[1,")},
        {"a binary property list", BinaryPropertyList::encode(PropertyListValue::Dictionary{})},
    };
    // A fresh folder for each case; after the read finds nothing, remembering one key must leave a
    // file that decodes to that key alone, with nothing carried over from the broken content.
    for (const auto& [name, content] : cases) {
        test::TempDir folder;
        folder.write("analysis.json", content);
        AnalysisCache cache(folder.path());
        EXPECT_TRUE(await(cache.traits()).empty()) << name;
        await(cache.remember(traitsFor(5, 1)));
        EXPECT_EQ(StoredTraits::decode(readFileContents(folder / "analysis.json").value_or(""))->traits, traitsFor(5, 1)) << name;
    }
}

// No traits() or prints() call comes first; remember itself loads the files, and later reads are
// answered from memory even after the files are removed or replaced.
TEST(AnalysisCacheTest, FilesAreReadOncePerLaunch) {
    test::TempDir folder;
    AnalysisCache cache(folder.path());
    await(cache.remember(traitsFor(0, 1)));
    await(cache.remember(printsFor("/a", 2)));
    // Another program changes the files: this launch goes on from memory.
    fs::remove(folder / "analysis.json");
    folder.write("prints.plist", StoredPrints::encode(printsFor("/other", 1)));
    EXPECT_EQ(await(cache.traits()), traitsFor(0, 1));
    EXPECT_EQ(await(cache.prints()), printsFor("/a", 2));
}

TEST(AnalysisCacheTest, RememberingOnlyKnownKeysWritesNothing) {
    test::TempDir folder;
    AnalysisCache cache(folder.path());
    await(cache.remember(traitsFor(0, 2)));
    fs::remove(folder / "analysis.json");
    TraitsByKey changed = traitsFor(0, 2);
    // The changed value is for a key that is already known, so no new key comes in and no save
    // takes place.
    changed.begin()->second.width = 99;  // known keys keep their remembered traits
    await(cache.remember(changed));
    EXPECT_FALSE(fs::exists(folder / "analysis.json"));
    EXPECT_EQ(await(cache.traits()), traitsFor(0, 2));
}

// 199,995 plus 10 keys makes 200,005 entries, i = 0 to 200,004 in the order they were remembered;
// 100,003 remain, i = 100,002 to 200,004, and the two keys checked lie on either side of that
// boundary.
TEST(AnalysisCacheTest, PassingTheCapKeepsTheNewestHalf) {
    test::TempDir folder;
    {
        AnalysisCache cache(folder.path());
        await(cache.remember(traitsFor(0, 199'995)));
        await(cache.remember(traitsFor(199'995, 10)));
        EXPECT_EQ(await(cache.traits()).size(), 100'003u);
    }
    AnalysisCache relaunched(folder.path());
    const auto traits = await(relaunched.traits());
    EXPECT_EQ(traits.size(), 100'003u);
    EXPECT_FALSE(traits.contains(traitsFor(100'001, 1).begin()->first));
    EXPECT_TRUE(traits.contains(traitsFor(100'002, 1).begin()->first));
    // The trimmed order is what is saved, not only what is kept in memory.
    EXPECT_EQ((*traitsFile(folder.path()))["order"].size(), 100'003u);
}

// The prints of a new folder replace all the earlier ones, and a save happens only when the prints
// differ from those held in memory.
TEST(AnalysisCacheTest, PrintsAreReplacedAndWrittenOnlyWhenTheyChange) {
    test::TempDir folder;
    {
        AnalysisCache cache(folder.path());
        EXPECT_TRUE(await(cache.prints()).empty());
        await(cache.remember(printsFor("/a", 3)));
        ASSERT_TRUE(fs::exists(folder / "prints.plist"));
        fs::remove(folder / "prints.plist");
        await(cache.remember(printsFor("/a", 3)));  // equal: nothing written
        EXPECT_FALSE(fs::exists(folder / "prints.plist"));
        await(cache.remember(printsFor("/b", 2)));  // folder B after A: only B's prints remain
        EXPECT_EQ(await(cache.prints()), printsFor("/b", 2));
    }
    AnalysisCache relaunched(folder.path());
    EXPECT_EQ(await(relaunched.prints()), printsFor("/b", 2));
    // The file is the binary property-list format.
    EXPECT_EQ(readFileContents(folder / "prints.plist")->substr(0, 8), "bplist00");
}

// With nothing in memory yet, no comparison takes place, so the file is rewritten even though it
// already holds equal prints.
TEST(AnalysisCacheTest, RememberingPrintsBeforeReadingThemAlwaysWrites) {
    test::TempDir folder;
    folder.write("prints.plist", StoredPrints::encode(printsFor("/a", 2)));
    AnalysisCache cache(folder.path());
    await(cache.remember(printsFor("/a", 2)));  // nothing remembered yet in this launch, so it is written
    EXPECT_EQ(StoredPrints::decode(*readFileContents(folder / "prints.plist")), printsFor("/a", 2));
    EXPECT_EQ(await(cache.prints()), printsFor("/a", 2));  // and the memory, not the file, answers now
}

TEST(AnalysisCacheTest, BrokenPrintsFilesCountAsEmpty) {
    using Value = PropertyListValue;
    const std::string good = StoredPrints::encode(printsFor("/a", 2));
    std::string hugeCount = good;
    // The comment marks these bytes as the object count; setting seven of its bytes to 0x7F yields
    // a count far larger than the file holds, which decoding must reject rather than act on.
    for (int i = 0; i < 7; ++i) hugeCount[hugeCount.size() - 24 + i] = '\x7F';  // object count
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() - 1)},
        {"JSON", "{}"},
        {"root is an array", BinaryPropertyList::encode(Value::Array{})},
        {"vector of texts",
         BinaryPropertyList::encode(Value::Dictionary{{"k", Value::Dictionary{{"vector", Value::Array{"0.5"}}, {"aspect", 1.0}}}})},
        {"aspect missing", BinaryPropertyList::encode(Value::Dictionary{{"k", Value::Dictionary{{"vector", Value::Array{}}}}})},
        {"enormous object count", hugeCount},
    };
    // The same pattern as for traits: an empty read, then a save that keeps only the new print.
    for (const auto& [name, content] : cases) {
        test::TempDir folder;
        folder.write("prints.plist", content);
        AnalysisCache cache(folder.path());
        EXPECT_TRUE(await(cache.prints()).empty()) << name;
        await(cache.remember(printsFor("/c", 1)));
        EXPECT_EQ(StoredPrints::decode(*readFileContents(folder / "prints.plist")), printsFor("/c", 1)) << name;
    }
}

TEST(AnalysisCacheTest, FailedSavesAreLoggedAndTheCacheWorksFromMemory) {
    test::TempDir temporary;
    // A plain file stands where the folder should be, so creating the cache folder fails for both
    // files.
    const fs::path blocker = temporary.write("not-a-folder", "a file where the folder should be");
    CacheLog log;
    AnalysisCache cache(blocker / "Tidlow");
    await(cache.remember(traitsFor(0, 2)));
    await(cache.remember(printsFor("/a", 1)));
    EXPECT_EQ(await(cache.traits()), traitsFor(0, 2));
    EXPECT_EQ(await(cache.prints()), printsFor("/a", 1));
    const auto lines = log.lines();
    // Each failed save logs exactly one error line, traits first and then prints, in the order the
    // saves were asked for.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("could not save analysis cache: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("could not save photo prints: ", 0), 0u) << lines[1];

    // The next save writes the whole state again, once the folder can be made.
    fs::remove(blocker);
    await(cache.remember(traitsFor(2, 1)));
    // Three entries: the save after the failure writes every remembered key, the two whose earlier
    // save failed included.
    EXPECT_EQ(StoredTraits::decode(*readFileContents(blocker / "Tidlow/analysis.json"))->traits.size(), 3u);
}

// Directories stand in place of both files, so reading them yields nothing and replacing them
// fails.
TEST(AnalysisCacheTest, FilesThatAreFoldersReadAsEmptyAndCannotBeReplaced) {
    test::TempDir folder;
    fs::create_directories(folder / "analysis.json");
    fs::create_directories(folder / "prints.plist");
    CacheLog log;
    AnalysisCache cache(folder.path());
    EXPECT_TRUE(await(cache.traits()).empty());
    EXPECT_TRUE(await(cache.prints()).empty());
    await(cache.remember(traitsFor(0, 1)));
    await(cache.remember(printsFor("/a", 1)));
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(await(cache.traits()), traitsFor(0, 1));
    EXPECT_TRUE(fs::is_directory(folder / "analysis.json"));
    // Only the two directories remain, so the failed saves left no temporary files behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);  // no temporaries
}

TEST(AnalysisCacheTest, ReadOnlyFolderLeavesTheFileUnchanged) {
    test::TempDir folder;
    StoredTraits before;
    before.add(traitsFor(0, 1));
    folder.write("analysis.json", before.encode());
    ::chmod(folder.path().c_str(), 0555);
    CacheLog log;
    {
        // The cache's thread starts under these rights, so even root is held to the folder's permission bits.
        test::EnforcedFilePermissions enforced;
        AnalysisCache cache(folder.path());
        await(cache.remember(traitsFor(1, 1)));
        // Memory holds the key from the file and the new key even though the save failed.
        EXPECT_EQ(await(cache.traits()), traitsFor(0, 2));
    }
    ::chmod(folder.path().c_str(), 0755);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("could not save analysis cache: ", 0), 0u);
    // The bytes are unchanged, so a failed save never leaves the file partly written.
    EXPECT_EQ(readFileContents(folder / "analysis.json"), before.encode());
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);  // no temporary left
}

TEST(AnalysisCacheTest, OperationsRunInOrderAndResumeOnTheCallersThread) {
    test::TempDir folder;
    AnalysisCache cache(folder.path());
    QThread* const caller = QThread::currentThread();
    std::vector<QThread*> resumedOn;
    // Start several operations without waiting in between: each sees the effects of those asked for before.
    auto rememberThenRead = [&]() -> QCoro::Task<TraitsByKey> {
        // All three operations are asked for before any is awaited; the read must still see both
        // remembered keys, so the cache runs them in the order they were asked for.
        auto first = cache.remember(traitsFor(0, 1));
        auto second = cache.remember(traitsFor(1, 1));
        auto read = cache.traits();
        co_await first;
        resumedOn.push_back(QThread::currentThread());
        co_await second;
        auto traits = co_await read;
        resumedOn.push_back(QThread::currentThread());
        co_return traits;
    };
    EXPECT_EQ(await(rememberThenRead()), traitsFor(0, 2));
    // Both resumptions, after a remember and after the read, come back on the test's thread.
    EXPECT_EQ(resumedOn, (std::vector<QThread*>{caller, caller}));
}

TEST(AnalysisCacheTest, SharedCacheLivesBesideTheHistoryInTheDataFolder) {
    const fs::path data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
    EXPECT_EQ(AnalysisCache::shared().folder(), data / "Tidlow");
    // shared() returns the same object on every call.
    EXPECT_EQ(&AnalysisCache::shared(), &AnalysisCache::shared());
}
