// The traits file: its JSON form, the rules of each record, and the growth and halving of the remembered keys.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "StoredTraits.h"
#include "support/TempDir.h"

using namespace tidlow;

namespace {

// Width, hasAlpha and textCoverage vary with n, so records for different n differ. The text holds
// a quote, a backslash, a newline, a tab, a control byte and multi-byte UTF-8 sequences, so every
// encode exercises escaping. A sharpness of 1e-7 checks that small doubles survive.
ImageTraits sample(int64_t n) {
    return {.width = 1170 + n,
            .height = 2532,
            .hasAlpha = n % 2 == 1,
            .text = "good morning \"friends\" \\ \n\t\x01 \xC3\xA9\xF0\x9F\x8C\x9E",
            .textCoverage = 0.1 + n,
            .sharpness = 1e-7,
            .brightness = 0.25};
}

// Gives count keys, starting at number from, each paired with sample(i).
std::map<std::string, ImageTraits> keys(int from, int count) {
    std::map<std::string, ImageTraits> out;
    // Adding 1,000,000 gives every number seven digits, so string order matches numeric order and
    // the map iterates oldest first. Without it "10" would sort before "9". keys(0, 3) gives
    // /m/1000000.jpg|1|2 through /m/1000002.jpg|1|2.
    for (int i = from; i < from + count; ++i) out.emplace("/m/" + std::to_string(1000000 + i) + ".jpg|1|2", sample(i));
    return out;
}

} // namespace

TEST(StoredTraitsTest, RoundTrip) {
    StoredTraits stored;
    // Neither add nor encode changes the version.
    stored.version = 7;  // carried through as read
    stored.add(keys(0, 3));
    // The key holds a quote, a backslash, the DEL byte and a three-byte UTF-8 sequence, all of
    // which must round-trip.
    stored.add({{"/odd \"name\"\\with\x7f\xE2\x80\xA8.jpg|5|6", sample(9)}});
    const std::string json = stored.encode();
    // The newline in each text must be escaped, so the whole file is one line.
    EXPECT_EQ(json.find('\n'), std::string::npos);
    // Equality covers the version, order and traits together.
    EXPECT_EQ(StoredTraits::decode(json), stored);

    // The file is plain JSON with the three keys and one seven-key object per record.
    const auto parsed = nlohmann::json::parse(json);
    EXPECT_EQ(parsed["version"], 7);
    // One entry for each of the four keys added.
    EXPECT_EQ(parsed["order"].size(), 4u);
    // Takes the first record in the traits object, whichever key it has.
    const auto& record = parsed["traits"].begin().value();
    EXPECT_EQ(record.size(), 7u);
    // Width must be written as an integer token, not as a real such as 1170.0.
    EXPECT_TRUE(record["width"].is_number_integer());
    EXPECT_TRUE(record["hasAlpha"].is_boolean());
    EXPECT_TRUE(record["sharpness"].is_number());
    // 1e-7 compares exactly, so doubles are written with enough digits to read back unchanged.
    EXPECT_EQ(record["sharpness"].get<double>(), 1e-7);
}

TEST(StoredTraitsTest, BrokenFilesDecodeToNothing) {
    const std::string record =
        R"({"width":1,"height":2,"hasAlpha":false,"text":"","textCoverage":0,"sharpness":0.5,"brightness":1})";
    // Builds a whole file around one record under the key "k". Order and version can be swapped in
    // so that each case spoils one part.
    auto file = [](const std::string& traitsRecord, const std::string& order = R"(["k"])",
                   const std::string& version = "2") {
        return R"({"version":)" + version + R"(,"traits":{"k":)" + traitsRecord + R"(},"order":)" + order + "}";
    };
    // Start from the good record and spoil one thing.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string r = record;
        // Replaces the first match. Each "from" used below occurs once in the record.
        r.replace(r.find(from), from.size(), to);
        return file(r);
    };
    // The unspoiled file decodes, so each failure below comes from its one change.
    ASSERT_TRUE(StoredTraits::decode(file(record)));

    // The version and width must be integer tokens: 2.0 and 1.0 are refused. Booleans and numbers
    // do not convert into each other. Null is refused wherever a value is required.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"not JSON", "version 2"},
        {"truncated", file(record).substr(0, 40)},
        {"root is an array", "[]"},
        {"version missing", R"({"traits":{},"order":[]})"},
        {"traits missing", R"({"version":2,"order":[]})"},
        {"order missing", R"({"version":2,"traits":{}})"},
        {"version as text", file(record, R"(["k"])", "\"2\"")},
        {"version as a real", file(record, R"(["k"])", "2.0")},
        {"version beyond 64 bits", file(record, R"(["k"])", "9223372036854775808")},
        {"traits as an array", R"({"version":2,"traits":[],"order":[]})"},
        {"order as an object", R"({"version":2,"traits":{},"order":{}})"},
        {"order holding a number", file(record, "[1]")},
        {"record is not an object", file("[]")},
        {"width as a real", replaced(R"("width":1)", R"("width":1.0)")},
        {"width as a fraction", replaced(R"("width":1)", R"("width":1.5)")},
        {"height as text", replaced(R"("height":2)", R"("height":"2")")},
        {"hasAlpha as a number", replaced(R"("hasAlpha":false)", R"("hasAlpha":0)")},
        {"text as a number", replaced(R"("text":"")", R"("text":5)")},
        {"text as null", replaced(R"("text":"")", R"("text":null)")},
        {"textCoverage as text", replaced(R"("textCoverage":0)", R"("textCoverage":"0")")},
        {"sharpness as a Boolean", replaced(R"("sharpness":0.5)", R"("sharpness":true)")},
        {"brightness as null", replaced(R"("brightness":1)", R"("brightness":null)")},
    };
    for (const auto& [name, json] : cases) EXPECT_FALSE(StoredTraits::decode(json)) << name;

    // Every one of the seven keys is required.
    for (const char* key : {"width", "height", "hasAlpha", "text", "textCoverage", "sharpness", "brightness"}) {
        auto parsed = nlohmann::json::parse(record);
        parsed.erase(key);
        // The record is parsed, has one key erased and is written back with nlohmann::json, so the
        // rest stays valid.
        EXPECT_FALSE(StoredTraits::decode(file(parsed.dump()))) << key;
    }
}

TEST(StoredTraitsTest, UnknownKeysAreIgnoredAndNumbersMayBeIntegers) {
    // The fields are out of order and the version is negative. The unknown "extra" and "more" are
    // ignored. The real fields accept integer tokens, and width takes INT64_MAX.
    const auto stored = StoredTraits::decode(
        R"({"extra":[1,{"x":2}],"order":["k","missing"],"version":-3,"traits":{"k":{"brightness":1,"sharpness":0,)"
        R"("textCoverage":1,"text":"t","hasAlpha":true,"height":-2,"width":9223372036854775807,"more":null}}})");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->version, -3);
    // "missing" has no record and is still kept in the order.
    EXPECT_EQ(stored->order, (std::vector<std::string>{"k", "missing"}));  // order and traits need not agree
    // The fields in declaration order: width, height, hasAlpha, text, textCoverage, sharpness,
    // brightness.
    const ImageTraits expected{INT64_MAX, -2, true, "t", 1.0, 0.0, 1.0};
    EXPECT_EQ(stored->traits.at("k"), expected);
}

TEST(StoredTraitsTest, EncodingLeavesOutKeysThatAreNotUtf8AndRefusesNonFiniteNumbers) {
    StoredTraits stored;
    // The byte E9 alone is not valid UTF-8, so that key is absent from both the order and the
    // traits after decoding.
    stored.add({{"/latin1/caf\xE9.jpg|1|2", sample(1)}, {"/ok.jpg|1|2", sample(2)}});
    ImageTraits strayByte = sample(3);
    // An invalid byte in a text keeps the record, and the byte comes back as U+FFFD, the UTF-8
    // bytes EF BF BD.
    strayByte.text = "abc\xFF";
    stored.add({{"/stray.jpg|1|2", strayByte}});
    const auto decoded = StoredTraits::decode(stored.encode());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->order, (std::vector<std::string>{"/ok.jpg|1|2", "/stray.jpg|1|2"}));
    EXPECT_EQ(decoded->traits.size(), 2u);
    EXPECT_EQ(decoded->traits.at("/stray.jpg|1|2").text, "abc\xEF\xBF\xBD");

    // NaN and infinity have no JSON form, so encode throws std::invalid_argument.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        StoredTraits broken;
        ImageTraits traits = sample(1);
        traits.sharpness = bad;
        broken.add({{"k", traits}});
        EXPECT_THROW(broken.encode(), std::invalid_argument);
    }
}

TEST(StoredTraitsTest, AddKeepsKnownKeysAndAppendsNewOnesInOrder) {
    StoredTraits stored;
    // add returns true when something was new. The order follows the map's sorted iteration, not
    // the order in the literal.
    EXPECT_TRUE(stored.add({{"b", sample(1)}, {"a", sample(2)}}));
    EXPECT_EQ(stored.order, (std::vector<std::string>{"a", "b"}));  // the map's order

    const StoredTraits before = stored;
    // A known key keeps its first traits, and add returns false.
    EXPECT_FALSE(stored.add({{"a", sample(5)}}));  // known key with other traits: nothing changes
    EXPECT_EQ(stored, before);

    // The batch counts as a change because "c" is new, yet "a" still keeps sample(2).
    EXPECT_TRUE(stored.add({{"a", sample(5)}, {"c", sample(3)}}));
    EXPECT_EQ(stored.traits.at("a"), sample(2));
    EXPECT_EQ(stored.order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(StoredTraitsTest, PassingTheCapDropsTheOldestHalf) {
    StoredTraits stored;
    stored.add(keys(0, 199'995));
    ASSERT_EQ(stored.order.size(), 199'995u);

    // 200,005 keys shrink to the newest 100,003.
    stored.add(keys(199'995, 10));
    // 199,995 plus 10 makes 200,005, past the cap of 200,000. Half rounded down, 100,002, is
    // dropped from the front of the order, which leaves 100,003 and makes key 100,002 the oldest.
    EXPECT_EQ(stored.order.size(), 100'003u);
    EXPECT_EQ(stored.traits.size(), 100'003u);
    EXPECT_EQ(stored.order.front(), keys(100'002, 1).begin()->first);
    EXPECT_FALSE(stored.traits.contains(keys(100'001, 1).begin()->first));
    EXPECT_TRUE(stored.traits.contains(keys(100'002, 1).begin()->first));

    // Exactly 200,000 keys stay; 200,001 shrink to 100,001.
    StoredTraits full;
    full.add(keys(0, 200'000));
    // The cap itself is allowed.
    EXPECT_EQ(full.order.size(), 200'000u);
    full.add(keys(200'000, 1));
    // 200,001 drops 100,000 and keeps 100,001.
    EXPECT_EQ(full.order.size(), 100'001u);
    EXPECT_EQ(full.traits.size(), 100'001u);
}

TEST(StoredTraitsTest, HalvingRemovesTraitsOnlyWherePresent) {
    // A file's order may name keys without traits, or repeat keys; halving goes by position in the order.
    StoredTraits stored;
    // The order repeats one key 200,000 times while the traits hold it once.
    stored.order.assign(200'000, "ghost");
    stored.traits.emplace("ghost", sample(1));
    // Adding "new" makes 200,001 positions, so the first 100,000 are dropped. Their key's traits
    // are erased even though 100,000 copies remain in the kept half.
    stored.add({{"new", sample(2)}});
    EXPECT_EQ(stored.order.size(), 100'001u);
    EXPECT_EQ(stored.order.back(), "new");
    EXPECT_EQ(stored.traits.size(), 1u);  // "ghost" went with the first half
    EXPECT_TRUE(stored.traits.contains("new"));
}

// Reading the file decodes it as it is read when it is as written; any other bytes go to simdjson. Either way a
// file must read exactly as decoding its bytes does.
TEST(StoredTraitsTest, ReadingAFileGivesWhatDecodingItsBytesGives) {
    StoredTraits written;
    written.add(keys(0, 3));
    written.add({{"/odd \"name\"\\with\x7f\xE2\x80\xA8.jpg|5|6", sample(9)}});
    // A short file whose key ends in a two-byte UTF-8 sequence and whose text needs escapes, so
    // the byte-damage loop below crosses every kind of token.
    StoredTraits small;
    small.add({{"k\xC3\xA9", {.width = 10, .height = 0, .hasAlpha = true, .text = "a\"\n\x01", .textCoverage = 0.125,
                               .sharpness = 1e-7, .brightness = 1}}});
    const std::string record =
        R"({"width":1,"height":2,"hasAlpha":false,"text":"t","textCoverage":0,"sharpness":0.5,"brightness":1})";
    std::string secondRecord = record;
    // Changes the first "1", the width, to 5, so the repeated key below carries two different
    // records.
    secondRecord.replace(secondRecord.find("1"), 1, "5");
    auto file = [](const std::string& traitsRecord, const std::string& version = "2") {
        return R"({"version":)" + version + R"(,"traits":{"k":)" + traitsRecord + R"(},"order":["k"]})";
    };
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string r = record;
        r.replace(r.find(from), from.size(), to);
        return file(r);
    };
    std::vector<std::pair<std::string, std::string>> cases = {
        {"as written", written.encode()},
        {"nothing stored", StoredTraits().encode()},
        {"hand-written record", file(record)},
        {"white space", " {\"version\" : 2, \"traits\":{}, \"order\":[]}\n"},
        {"fields in another order", R"({"order":[],"version":2,"traits":{}})"},
        {"an unknown field", replaced(R"("width":1)", R"("width":1,"more":null)")},
        {"escapes never written", replaced(R"("text":"t")", R"("text":"\/\u00e9\ud83d\ude00\u0041")")},
        {"a control character unescaped", replaced(R"("text":"t")", "\"text\":\"\x01\"")},
        {"not UTF-8", replaced(R"("text":"t")", "\"text\":\"\xC3(\"")},
        {"a repeated key", R"({"version":2,"traits":{"k":)" + record + R"(,"k":)" + secondRecord + R"(},"order":[]})"},
        {"version as a real", file(record, "2.0")},
        {"version beyond 64 bits", file(record, "9223372036854775808")},
        {"version -0", file(record, "-0")},
        {"version with a leading zero", file(record, "02")},
        {"numbers in other forms", replaced(R"("sharpness":0.5)", R"("sharpness":-0.5E+2)")},
        {"a number's lone minus", replaced(R"("sharpness":0.5)", R"("sharpness":-)")},
        {"a number without digits after the point", replaced(R"("sharpness":0.5)", R"("sharpness":1.)")},
        {"a number beyond a double", replaced(R"("sharpness":0.5)", R"("sharpness":1e400)")},
        {"a number below a double", replaced(R"("sharpness":0.5)", R"("sharpness":1e-400)")},
        {"a long integer as a number", replaced(R"("sharpness":0.5)", R"("sharpness":123456789012345678901234)")},
        {"hasAlpha as a number", replaced(R"("hasAlpha":false)", R"("hasAlpha":0)")},
        {"text as null", replaced(R"("text":"t")", R"("text":null)")},
        {"something after the end", file(record) + "x"},
        {"empty", ""},
    };
    // Every byte of a small file damaged in turn, and every length it could be cut to.
    const std::string json = small.encode();
    for (size_t at = 0; at < json.size(); ++at) {
        // Flipping 0x80 turns ASCII bytes into bytes that are not valid UTF-8 alone, and the lower
        // flips change quotes, digits and letters.
        for (int flip : {0x01, 0x02, 0x10, 0x80}) {
            std::string damaged = json;
            damaged[at] = static_cast<char>(damaged[at] ^ flip);
            cases.emplace_back("byte " + std::to_string(at) + " ^ " + std::to_string(flip), damaged);
        }
        // Every prefix from empty to one byte short.
        cases.emplace_back("cut to " + std::to_string(at), json.substr(0, at));
    }

    // One file name is overwritten by each case in turn.
    test::TempDir folder;
    for (const auto& [name, bytes] : cases) {
        folder.write("analysis.json", bytes);
        // Both sides may be nullopt, and that counts as agreement.
        EXPECT_EQ(StoredTraits::read(folder / "analysis.json"), StoredTraits::decode(bytes)) << name;
    }
    EXPECT_EQ(StoredTraits::read(folder / "analysis.json.missing"), std::nullopt);
    // A folder is not a file, so reading it gives nullopt.
    EXPECT_EQ(StoredTraits::read(folder.path()), std::nullopt);
}

// The written form is read a block of 1 MiB at a time. A string, an escape and a number cut by the end of a
// block, at each of their bytes, read as when whole, and by that reader itself (were it to give up there, the
// general decoder it falls back to would hide it, at the cost of the whole file in memory).
TEST(StoredTraitsTest, TokensCutByTheEndOfAReadBlock) {
    constexpr size_t block = size_t{1} << 20;
    // The quotes make the key contain escapes, so a string token can hold an escape.
    const std::string cutKey = "/chat/forwarded \"photo\".jpg|5|6";
    const ImageTraits cutRecord{.width = 123456, .height = 7, .hasAlpha = false, .text = "say \x01 ok",
                                .textCoverage = 0.125, .sharpness = 0.123456789012345, .brightness = 0.5};
    // A first record (its key sorts first) whose key is as long as it takes to bring the token to the block's end.
    const auto withPadding = [&](size_t padding) {
        StoredTraits traits;
        // "!" sorts before "/", so the padding record is written first and everything after its
        // key moves by the padding length.
        traits.add({{"!" + std::string(padding, 'p'), sample(1)}, {cutKey, cutRecord}});
        return traits;
    };
    struct Case {
        const char* name;
        std::string token;  // as written, after the padding record
    };
    const Case cases[] = {
        {"a string", "\"/chat/forwarded "},
        {"an escaped quote", "\\\""},
        {"a control character's escape", "\\u0001"},
        {"a number with a fraction", "0.123456789012345"},
        {"an integer", "123456"},
    };
    test::TempDir folder;
    // The offsets found in this layout with padding 1 are the baseline for the shifts below.
    const std::string shortest = withPadding(1).encode();
    for (const Case& c : cases) {
        // The search starts after the padding key, so the offset found moves exactly with the
        // padding. A match may sit in either record, since the test needs only the token's bytes.
        const size_t at = shortest.find(c.token, shortest.find("!p\""));
        ASSERT_NE(at, std::string::npos) << c.name;
        for (size_t cut = 1; cut < c.token.size(); ++cut) {
            // The padding grows by block - at - cut, which moves the token's start from at to
            // block - cut. For example, at 50 and cut 2 the token starts at 1,048,574, with two
            // bytes in the first block.
            const StoredTraits written = withPadding(1 + block - at - cut);
            const std::string bytes = written.encode();
            // Confirms that the token straddles the block's end as intended before reading.
            ASSERT_EQ(bytes.substr(block - cut, c.token.size()), c.token) << c.name;
            folder.write("analysis.json", bytes);
            const std::string where = std::string(c.name) + ", cut after " + std::to_string(cut);
            // readAsWritten is called directly, because read's fallback to the general decoder
            // would hide a failure here.
            EXPECT_EQ(StoredTraits::readAsWritten(folder / "analysis.json"), written) << where;
            EXPECT_EQ(StoredTraits::read(folder / "analysis.json"), written) << where;
        }
    }
}
