// The prints file: a binary property list of prints by cache key, read by an independent reader and read
// back after damage.
#include <bit>
#include <cstdint>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "BinaryPropertyList.h"
#include "FileContents.h"
#include "StoredPrints.h"
#include "support/TempDir.h"

extern char** environ;

using namespace tidlow;
using Value = PropertyListValue;

namespace {

StoredPrints::Map samplePrints() {
    return {{"/m/a.jpg|10|20", {{0.5f, -0.25f, 1e-30f, 3.4e38f, 0.0f}, 4.0 / 3}},
            {"/m/\xC3\xBC" "ber.jpg|10|20", {std::vector<float>(768, 0.125f), 0.75}},
            {"/m/empty.jpg|1|2", {{}, 1.0}}};
}

int plistutil(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "plistutil");
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "plistutil", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Value printValue(Value vector, Value aspect) { return Value::Dictionary{{"vector", vector}, {"aspect", aspect}}; }

} // namespace

TEST(StoredPrintsTest, RoundTrip) {
    const auto prints = samplePrints();
    EXPECT_EQ(StoredPrints::decode(StoredPrints::encode(prints)), prints);
    EXPECT_EQ(StoredPrints::decode(StoredPrints::encode({})), StoredPrints::Map{});
}

TEST(StoredPrintsTest, TheFileIsADictionaryOfVectorsAndAspects) {
    // Read with the generic decoder: 4-byte reals in "vector", an 8-byte real in "aspect".
    const Value file = BinaryPropertyList::decode(StoredPrints::encode(samplePrints()));
    const Value* print = file.find("/m/a.jpg|10|20");
    ASSERT_TRUE(print);
    EXPECT_EQ(print->dictionaryValue().size(), 2u);
    const auto& vector = print->find("vector")->arrayValue();
    ASSERT_EQ(vector.size(), 5u);
    EXPECT_TRUE(vector[0].realValue().singlePrecision);
    EXPECT_EQ(vector[3].realValue().value, double(3.4e38f));
    EXPECT_FALSE(print->find("aspect")->realValue().singlePrecision);
    EXPECT_EQ(print->find("aspect")->realValue().value, 4.0 / 3);

    // And plistutil reads it: its XML form holds the keys and numbers.
    test::TempDir folder;
    folder.write("prints.plist", StoredPrints::encode(samplePrints()));
    ASSERT_EQ(plistutil({"-i", (folder / "prints.plist").string(), "-o", (folder / "prints.xml").string(), "-f", "xml"}), 0);
    const std::string xml = readFileContents(folder / "prints.xml").value();
    EXPECT_NE(xml.find("<key>/m/\xC3\xBC" "ber.jpg|10|20</key>"), std::string::npos);
    EXPECT_NE(xml.find("<key>vector</key>"), std::string::npos);
    EXPECT_NE(xml.find("<real>1.3333333333333333</real>"), std::string::npos);
    EXPECT_NE(xml.find("<real>-0.25</real>"), std::string::npos);
}

TEST(StoredPrintsTest, LargeFileWithWideReferencesAndOffsets) {
    // 100 prints of 768 numbers: more than 65,535 objects and bytes, so references and offsets take 4 bytes.
    StoredPrints::Map prints;
    for (int i = 0; i < 100; ++i) {
        PhotoPrint print{std::vector<float>(768), 0.5 + i};
        for (int j = 0; j < 768; ++j) print.vector[j] = static_cast<float>(i * 1000 + j) / 7.0f;
        prints.emplace("/chat/" + std::to_string(i) + ".jpg|" + std::to_string(i) + "|9", std::move(print));
    }
    const std::string file = StoredPrints::encode(prints);
    EXPECT_EQ(static_cast<int>(file[file.size() - 26]), 4);  // offset width
    EXPECT_EQ(static_cast<int>(file[file.size() - 25]), 4);  // reference width
    EXPECT_EQ(StoredPrints::decode(file), prints);
    EXPECT_EQ(BinaryPropertyList::decode(file).dictionaryValue().size(), 100u);

    test::TempDir folder;
    folder.write("prints.plist", file);
    ASSERT_EQ(plistutil({"-i", (folder / "prints.plist").string(), "-o", (folder / "prints.xml").string(), "-f", "xml"}), 0);
    const std::string xml = readFileContents(folder / "prints.xml").value();
    size_t vectors = 0;
    for (size_t at = xml.find("<key>vector</key>"); at != std::string::npos; at = xml.find("<key>vector</key>", at + 1)) ++vectors;
    EXPECT_EQ(vectors, 100u);
    char last[64];
    std::snprintf(last, sizeof last, "<real>%.17g</real>", double(static_cast<float>(99 * 1000 + 767) / 7.0f));
    EXPECT_NE(xml.find(last), std::string::npos) << last;
}

TEST(StoredPrintsTest, KeysThatAreNotUtf8AreLeftOut) {
    StoredPrints::Map prints = samplePrints();
    prints.emplace("/latin1/caf\xE9.jpg|1|2", PhotoPrint{{1.0f}, 1.0});
    EXPECT_EQ(StoredPrints::decode(StoredPrints::encode(prints)), samplePrints());
}

TEST(StoredPrintsTest, ReadsWhatPlistutilWrites) {
    test::TempDir folder;
    folder.write("prints.xml",
                 "<plist version=\"1.0\"><dict><key>k|1|2</key><dict><key>aspect</key><real>1.5</real>"
                 "<key>vector</key><array><real>0.5</real><integer>2</integer><real>0.1</real></array>"
                 "<key>other</key><string>ignored</string></dict></dict></plist>");
    ASSERT_EQ(plistutil({"-i", (folder / "prints.xml").string(), "-o", (folder / "prints.plist").string(), "-f", "bin"}), 0);
    const auto prints = StoredPrints::decode(readFileContents(folder / "prints.plist").value());
    ASSERT_TRUE(prints);
    EXPECT_EQ(prints->at("k|1|2"), (PhotoPrint{{0.5f, 2.0f, 0.1f}, 1.5}));
}

TEST(StoredPrintsTest, BrokenFilesDecodeToNothing) {
    const Value good = printValue(Value::Array{0.5f, 1}, 1.0);
    const std::vector<std::pair<std::string, Value>> cases = {
        {"root is an array", Value::Array{good}},
        {"print is not a dictionary", Value::Dictionary{{"k", Value::Array{}}}},
        {"vector missing", Value::Dictionary{{"k", Value::Dictionary{{"aspect", 1.0}}}}},
        {"aspect missing", Value::Dictionary{{"k", Value::Dictionary{{"vector", Value::Array{}}}}}},
        {"vector is a number", Value::Dictionary{{"k", printValue(1.0, 1.0)}}},
        {"vector holds a text", Value::Dictionary{{"k", printValue(Value::Array{0.5f, "x"}, 1.0)}}},
        {"vector holds a Boolean", Value::Dictionary{{"k", printValue(Value::Array{true}, 1.0)}}},
        {"vector holds an array", Value::Dictionary{{"k", printValue(Value::Array{Value::Array{}}, 1.0)}}},
        {"vector element beyond a float", Value::Dictionary{{"k", printValue(Value::Array{1e39}, 1.0)}}},
        {"aspect is a text", Value::Dictionary{{"k", printValue(Value::Array{}, "wide")}}},
        {"one good print and one bad", Value::Dictionary{{"a", good}, {"b", printValue(Value::Array{}, Value::Data{})}}},
    };
    for (const auto& [name, value] : cases) EXPECT_FALSE(StoredPrints::decode(BinaryPropertyList::encode(value))) << name;

    const std::string file = StoredPrints::encode(samplePrints());
    EXPECT_FALSE(StoredPrints::decode(""));
    EXPECT_FALSE(StoredPrints::decode("{\"json\": true}"));
    for (size_t length : {size_t{8}, size_t{100}, file.size() / 2, file.size() - 1})
        EXPECT_FALSE(StoredPrints::decode(file.substr(0, length))) << length;
}

TEST(StoredPrintsTest, SharedVectorsCannotBlowUpMemory) {
    // One print dictionary shared by 100,000 keys, its vector 100,000 references to one number: 10^10 floats
    // described in a file of about a megabyte. Reading must stop, not allocate 40 GB.
    std::string file = "bplist00";
    // Objects: 0 the number, 1 "vector", 2 "aspect", 3 the vector array, 4 the print, 5.. keys, last the root.
    const uint32_t keys = 100'000, elements = 100'000;
    std::vector<uint64_t> offsets;
    auto put = [&](std::initializer_list<int> b) { for (int x : b) file += static_cast<char>(x); };
    auto ref = [&](uint32_t r) { put({int(r >> 24 & 0xFF), int(r >> 16 & 0xFF), int(r >> 8 & 0xFF), int(r & 0xFF)}); };
    offsets.push_back(file.size()); put({0x22, 0x3F, 0, 0, 0});
    offsets.push_back(file.size()); file += "\x56vector";
    offsets.push_back(file.size()); file += "\x56" "aspect";
    offsets.push_back(file.size()); put({0xAF, 0x12}); ref(elements);
    for (uint32_t i = 0; i < elements; ++i) ref(0);
    offsets.push_back(file.size()); put({0xD2}); ref(1); ref(2); ref(3); ref(0);
    for (uint32_t i = 0; i < keys; ++i) {
        offsets.push_back(file.size());
        const std::string key = std::to_string(1000000 + i);
        file += static_cast<char>(0x50 | key.size());
        file += key;
    }
    offsets.push_back(file.size()); put({0xDF, 0x12}); ref(keys);
    for (uint32_t i = 0; i < keys; ++i) ref(5 + i);
    for (uint32_t i = 0; i < keys; ++i) ref(4);
    const uint64_t table = file.size();
    for (uint64_t o : offsets) ref(static_cast<uint32_t>(o));
    std::string trailer(32, '\0');
    trailer[6] = 4;
    trailer[7] = 4;
    const uint64_t count = offsets.size(), root = offsets.size() - 1;
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = static_cast<char>(count >> (56 - 8 * i));
        trailer[16 + i] = static_cast<char>(root >> (56 - 8 * i));
        trailer[24 + i] = static_cast<char>(table >> (56 - 8 * i));
    }
    file += trailer;
    EXPECT_FALSE(StoredPrints::decode(file));
}

// Reading the file decodes it as it is read when it is laid out as written; any other bytes go to the general
// decoder. Either way a file must read exactly as decoding its bytes does.
TEST(StoredPrintsTest, ReadingAFileGivesWhatDecodingItsBytesGives) {
    StoredPrints::Map wide;
    for (int i = 0; i < 100; ++i) wide.emplace("/chat/" + std::to_string(i) + ".jpg|1|2", PhotoPrint{std::vector<float>(768, i / 3.0f), 0.5});
    const StoredPrints::Map small = {{"/m/a.jpg|10|20", {{0.5f, -0.25f, 1e-30f}, 4.0 / 3}},
                                     {"/m/\xC3\xBC" "ber\xF0\x9F\x98\x80.jpg|1|2", {{2.0f}, 0.75}},
                                     {"/m/empty.jpg|1|2", {{}, 1.0}}};
    std::vector<std::pair<std::string, std::string>> cases = {
        {"sample prints", StoredPrints::encode(samplePrints())},
        {"no prints", StoredPrints::encode({})},
        {"wide references and offsets", StoredPrints::encode(wide)},
        {"small", StoredPrints::encode(small)},
        {"another writer's layout", BinaryPropertyList::encode(Value::Dictionary{{"k", printValue(Value::Array{0.5f, 1}, 1.0)}})},
        {"not a property list", "{\"json\": true}"},
        {"empty", ""},
    };
    // Every byte of a small file damaged in turn, and every length it could be cut to: whatever the damage
    // hits (a marker, a count, a reference, an offset, the trailer, a key's letters), both readings agree.
    const std::string file = StoredPrints::encode(small);
    for (size_t at = 0; at < file.size(); ++at) {
        for (int flip : {0x01, 0x10, 0x80}) {
            std::string damaged = file;
            damaged[at] = static_cast<char>(damaged[at] ^ flip);
            cases.emplace_back("byte " + std::to_string(at) + " ^ " + std::to_string(flip), damaged);
        }
        cases.emplace_back("cut to " + std::to_string(at), file.substr(0, at));
    }
    // Two keys made equal: a repeated key.
    std::string repeated = StoredPrints::encode({{"/m/1.jpg|1|2", {{1.0f}, 1.0}}, {"/m/2.jpg|1|2", {{2.0f}, 1.0}}});
    repeated.replace(repeated.find("/m/2.jpg"), 8, "/m/1.jpg");
    cases.emplace_back("repeated key", repeated);

    test::TempDir folder;
    for (const auto& [name, bytes] : cases) {
        folder.write("prints.plist", bytes);
        EXPECT_EQ(StoredPrints::read(folder / "prints.plist"), StoredPrints::decode(bytes)) << name;
    }
    EXPECT_EQ(StoredPrints::read(folder / "prints.plist.missing"), std::nullopt);
    EXPECT_EQ(StoredPrints::read(folder.path()), std::nullopt);
}

// The laid-out file is read a block of 1 MiB at a time. A key, the aspect's 8-byte number and a vector's 4-byte
// number cut by the end of a block, at each of their bytes, read as when whole, and by that reader itself
// (were it to give up there, the general decoder it falls back to would hide it).
TEST(StoredPrintsTest, ObjectsCutByTheEndOfAReadBlock) {
    constexpr size_t block = size_t{1} << 20;
    const std::string cutKey = "/chat/forwarded.jpg|5|6";
    const PhotoPrint cutPrint{{0.5f, -0.123456789f, 3.0f}, 4.0 / 3};
    // A first print (its key sorts first) whose key is as long as it takes to bring the object to the block's
    // end; never shorter than 700 KiB, so that the widths of the file's offsets stay those of the longest.
    const auto withPadding = [&](size_t padding) {
        return StoredPrints::Map{{"!" + std::string(700 * 1024 + padding, 'p'), {{1.0f}, 1.0}}, {cutKey, cutPrint}};
    };
    const auto bigEndian = [](auto value) {
        std::string bytes(sizeof value, '\0');
        const auto bits = std::bit_cast<std::conditional_t<sizeof value == 8, uint64_t, uint32_t>>(value);
        for (size_t i = 0; i < sizeof value; ++i) bytes[i] = static_cast<char>(bits >> (8 * (sizeof value - 1 - i)));
        return bytes;
    };
    struct Case {
        const char* name;
        std::string object;  // as laid out
    };
    const Case cases[] = {
        {"a key", cutKey},
        {"the aspect", "\x23" + bigEndian(cutPrint.aspect)},
        {"a number of the vector", "\x22" + bigEndian(cutPrint.vector[1])},
    };
    test::TempDir folder;
    const std::string shortest = StoredPrints::encode(withPadding(0));
    const size_t padEnd = shortest.find("pp" + std::string(1, '\xD2')) + 2;  // the first print's key ends there
    for (const Case& c : cases) {
        const size_t at = shortest.find(c.object, padEnd);
        ASSERT_NE(at, std::string::npos) << c.name;
        for (size_t cut = 1; cut < c.object.size(); ++cut) {
            const StoredPrints::Map written = withPadding(block - at - cut);
            const std::string bytes = StoredPrints::encode(written);
            ASSERT_EQ(bytes.substr(block - cut, c.object.size()), c.object) << c.name;
            folder.write("prints.plist", bytes);
            const std::string where = std::string(c.name) + ", cut after " + std::to_string(cut);
            EXPECT_EQ(StoredPrints::readAsLaidOut(folder / "prints.plist"), written) << where;
            EXPECT_EQ(StoredPrints::read(folder / "prints.plist"), written) << where;
        }
    }
}
