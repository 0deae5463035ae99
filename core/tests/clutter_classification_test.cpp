// The clutter decision: its rules in order, their thresholds at the edges, letter counting and the greeting
// expression.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ClutterAnalyzer.h"

using namespace tidlow;

namespace {

// An opaque landscape photo with neutral grey statistics and no text: no kind unless a row changes it.
ImageTraits photo(int64_t width = 1600, int64_t height = 1200) {
    // Each field is set by hand, so the default is 1600x1200. That shape is landscape with a ratio
    // of 1.33 and a long side above 600, so it matches neither the screenshot shape nor the
    // sticker shape, even after withAlpha.
    ImageTraits traits;
    traits.width = width;
    traits.height = height;
    // A sharpness and brightness of 0.5 sit far from the failed-photo edges the table probes: dark
    // below a brightness of 0.1, blurry below a sharpness of 0.002.
    traits.sharpness = 0.5;
    traits.brightness = 0.5;
    return traits;
}

// Takes the traits by value and returns the changed copy, so the helpers nest in any order, as in
// withText(withAlpha(photo(512, 512)), ...).
ImageTraits withText(ImageTraits traits, std::string text, double coverage) {
    traits.text = std::move(text);
    traits.textCoverage = coverage;
    return traits;
}

// Only the alpha flag changes; the size and grey statistics stay as given.
ImageTraits withAlpha(ImageTraits traits) {
    traits.hasAlpha = true;
    return traits;
}

// Used with 0.0 and 0.0 to make a photo that is both dark and blurry, so the letter count alone
// decides.
ImageTraits withGrey(ImageTraits traits, double brightness, double sharpness) {
    traits.brightness = brightness;
    traits.sharpness = sharpness;
    return traits;
}

// `n` letters of plain text, in words, with no greeting in it.
std::string letters(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        // A space goes before letters 5, 10, 15 and so on, so letters(12) is "ahovc jqxel sz".
        // That is 12 letters in 14 characters.
        if (i > 0 && i % 5 == 0) text += ' ';
        // Stepping by 7, which shares no factor with 26, gives a, h, o, v, c, j and so on. All 26
        // letters appear every 26 positions.
        text += static_cast<char>('a' + (i * 7) % 26);
    }
    return text;
}

// Far more than 60 letters. At 4000x3000 with a coverage of 0.9 it would pass the forward test,
// which makes the webp row show that the extension is checked first.
const std::string fullOfText =
    "breaking news heavy rain expected in the city tomorrow offices may close early share with everyone you know";

} // namespace

// Each row gives traits and an extension with at most one expected kind. Rows sit next to their
// threshold so that moving a comparison from < to <= breaks one of them. For example, 600x462 has
// a ratio of 1.2987 and is a sticker, while 600x461 has a ratio of 1.3015 and is not.
TEST(ClutterClassificationTest, RulesInOrderAtTheirEdges) {
    struct Case {
        const char* name;
        ImageTraits traits;
        const char* extension;
        std::optional<ClutterKind> expected;
    };
    // This is std::nullopt_t, which converts into the optional field. Rows can therefore write
    // none where no kind is expected.
    const auto none = std::nullopt;
    // The table's section order follows the rule order. In the row with the screenshot shape, 60
    // letters and coverage 0.06, the forward thresholds are also met, yet screenshot is expected
    // because it is tried first.
    const Case cases[] = {
        // Sticker by format, whatever the picture says.
        {"webp opaque photo full of text", withText(photo(4000, 3000), fullOfText, 0.9), "webp", ClutterKind::sticker},
        {"WEBP in capitals", photo(), "WEBP", ClutterKind::sticker},
        {"WebP mixed case, greeting text", withText(photo(), "good morning", 0.2), "WebP", ClutterKind::sticker},
        {"webp is not a suffix match", photo(), "xwebp", none},
        {"no extension", photo(), "", none},

        // Sticker by shape: alpha, long side <= 600, ratio < 1.3.
        {"alpha 600x462 (ratio 1.2987)", withAlpha(photo(600, 462)), "png", ClutterKind::sticker},
        {"alpha 462x600 portrait", withAlpha(photo(462, 600)), "png", ClutterKind::sticker},
        {"alpha 600x461 (ratio 1.3015)", withAlpha(photo(600, 461)), "png", none},
        {"alpha 601x601 (long side above 600)", withAlpha(photo(601, 601)), "png", none},
        {"no alpha 512x512", photo(512, 512), "png", none},
        {"alpha sticker saying good morning", withText(withAlpha(photo(512, 512)), "good morning", 0.3), "png",
         ClutterKind::sticker},
        {"alpha 1x1", withAlpha(photo(1, 1)), "png", ClutterKind::sticker},

        // Greeting before screenshot and forward.
        {"GOOD MORNING in capitals, large alpha picture", withText(withAlpha(photo(800, 800)), "GOOD MORNING", 0.1),
         "png", ClutterKind::greeting},
        {"good evening in a screenshot",
         withText(photo(1170, 2532), "hope you all have a good evening " + letters(60), 0.3), "jpg",
         ClutterKind::greeting},
        {"goodmorning as one word", withText(photo(), "goodmorning", 0.01), "jpg", ClutterKind::greeting},
        {"gmfriends without space", withText(photo(), "gmfriends", 0.01), "jpg", none},

        // Screenshot: portrait 1.75..2.35, opaque, >= 50 letters, coverage >= 0.05.
        {"screenshot 1170x2532", withText(photo(1170, 2532), letters(50), 0.05), "png", ClutterKind::screenshot},
        {"screenshot coverage 0.0499", withText(photo(1170, 2532), letters(50), 0.0499), "png", none},
        {"screenshot 49 letters", withText(photo(1170, 2532), letters(49), 0.05), "png", none},
        {"screenshot with alpha", withText(withAlpha(photo(1170, 2532)), letters(50), 0.05), "png", none},
        {"landscape 2532x1170", withText(photo(2532, 1170), letters(50), 0.05), "png", none},
        {"ratio exactly 1.75", withText(photo(1000, 1750), letters(50), 0.05), "png", ClutterKind::screenshot},
        {"ratio exactly 2.35", withText(photo(1000, 2350), letters(50), 0.05), "png", ClutterKind::screenshot},
        {"ratio 1.749", withText(photo(1000, 1749), letters(50), 0.05), "png", none},
        {"ratio 2.351", withText(photo(1000, 2351), letters(50), 0.05), "png", none},
        {"screenshot shape, 60 letters, low coverage for a screenshot",
         withText(photo(1170, 2532), letters(60), 0.04), "png", none},

        // Forward: >= 60 letters and coverage >= 0.06; with less coverage no kind, not even dark or blurry.
        {"forward 60 letters, coverage 0.06", withText(photo(), letters(60), 0.06), "jpg", ClutterKind::forward},
        {"60 letters, coverage 0.059", withText(photo(), letters(60), 0.059), "jpg", none},
        {"60 letters, coverage 0.059, dark and flat", withGrey(withText(photo(), letters(60), 0.059), 0.0, 0.0),
         "jpg", none},
        {"59 letters, coverage 0.5", withText(photo(), letters(59), 0.5), "jpg", none},
        {"screenshot shape with 60 letters and 0.06", withText(photo(1170, 2532), letters(60), 0.06), "png",
         ClutterKind::screenshot},

        // Failed photo: fewer than 15 letters; dark wins over blurry; both strict.
        {"14 letters, dark and blurry", withGrey(withText(photo(), letters(14), 0.01), 0.05, 0.001), "jpg",
         ClutterKind::dark},
        {"14 letters, brightness 0.1, blurry", withGrey(withText(photo(), letters(14), 0.01), 0.1, 0.001), "jpg",
         ClutterKind::blurry},
        {"15 letters, dark and blurry", withGrey(withText(photo(), letters(15), 0.01), 0.05, 0.001), "jpg", none},
        {"sharpness exactly 0.002", withGrey(photo(), 0.5, 0.002), "jpg", none},
        {"brightness exactly 0.1, sharp", withGrey(photo(), 0.1, 0.5), "jpg", none},
        {"dark and sharp", withGrey(photo(), 0.02, 0.5), "jpg", ClutterKind::dark},

        // A degenerate record divides safely: both sides count as 1 where they divide.
        {"0x0 with alpha", withAlpha(withGrey(photo(0, 0), 0.5, 0.5)), "png", ClutterKind::sticker},
        {"0x0 with text", withText(photo(0, 0), letters(50), 0.5), "png", none},
        {"0x0 dark", withGrey(photo(0, 0), 0.0, 0.0), "png", ClutterKind::dark},
        {"1x2532 is a tall strip, not a screenshot", withText(photo(1, 2532), letters(50), 0.5), "png", none},
    };
    for (const Case& c : cases) {
        const auto kinds = ClutterAnalyzer::classify(c.traits, c.extension);
        // ASSERT stops the whole test at the first row that returns two kinds. The later rows
        // cannot be judged from a single optional in that case.
        ASSERT_LE(kinds.size(), 1u) << c.name;
        // Turns the result into an optional, so an empty result compares equal to a row's none and
        // a single kind to its expected value.
        const std::optional<ClutterKind> kind = kinds.empty() ? std::nullopt : std::optional(*kinds.begin());
        // The row name is streamed into the message because all rows share this one EXPECT.
        EXPECT_EQ(kind, c.expected) << c.name;
    }
}

// Letters are counted through the failed-photo rule. Below 15 letters a flat black photo is dark;
// from 15 letters on classify returns nothing.
TEST(ClutterClassificationTest, LettersAreUnicodeLettersMarksAndNumbers) {
    // A dark, flat photo is `dark` while its text has at most 14 letters, and no kind from 15 letters on.
    struct Case {
        const char* name;
        std::string text;
        // True when the text should count 15 or more, which is exactly when the result is expected
        // to be empty.
        bool countsFifteenOrMore;
    };
    const Case cases[] = {
        {"14 ASCII letters amid punctuation and spaces", "a.b,c d!e?f g-h (i) j:k;l \"m\" 'n' ...", false},
        {"14 letters and emoji", "abcdefg \xF0\x9F\x98\x80\xF0\x9F\x8E\x89 hijklmn \xE2\x9D\xA4", false},
        {"symbols and currency do not count", "abcdefghijklmn $ \xE2\x82\xAC + = < > # @ % & * ^ ~", false},
        {"15 digits count", "123 456 789 012 345", true},
        {"14 letters and one digit", "abcdefghijklmn 1", true},
        // e + combining acute accent: two scalars, both counted.
        {"7 decomposed accented letters are 14",
         "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81", false},
        {"8 decomposed accented letters are 16",
         "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81", true},
        // Devanagari: consonants are letters, vowel signs and the virama are marks; all count.
        {"Devanagari with marks", "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 "
                                  "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 "
                                  "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8",
         true},
        {"14 Greek letters", "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xB5\xCE\xB6\xCE\xB7 "
                             "\xCE\xB8\xCE\xB9\xCE\xBA\xCE\xBB\xCE\xBC\xCE\xBD\xCE\xBE",
         false},
        {"invalid UTF-8 bytes are not letters", "abcdefghijklmn\xFF\xFE\x80", false},
    };
    for (const Case& c : cases) {
        // Brightness 0.0 and sharpness 0.0 meet both the dark and the blurry thresholds. Dark
        // wins, but either way any kind at all means fewer than 15 letters were counted.
        ImageTraits traits = withGrey(photo(), 0.0, 0.0);
        traits.text = c.text;
        // A jpg extension with the default landscape shape keeps the sticker and screenshot rules
        // out. None of these texts reaches the 60 letters the forward rule needs.
        const auto kinds = ClutterAnalyzer::classify(traits, "jpg");
        EXPECT_EQ(kinds.empty(), c.countsFifteenOrMore) << c.name;
    }
}

// isGreeting is called directly, with no image traits, so only the text decides.
TEST(ClutterClassificationTest, GreetingPatterns) {
    const char* const greetings[] = {
        "GOOD MORNING",
        "goodmorning",
        "Good   Night",
        "good\tafternoon",
        "a good daytime walk",  // part of a longer word still matches
        "goodday",
        "gm friends",
        "GM \n FRIENDS",
        "Suprabhat",
        "shubh prabhat",
        "shubhdiwali",
        "happy b'day",
        "happy bday",
        "happy  holidays",  // through holi
        "HAPPY BIRTHDAY",
        "happy birthdays to you",
        "happy new year",
        "happy newyear",
        "happy ganesh",
        "happy ganeshchaturthi",
        "happy teachers' day",
        "Happy Mother's Day",
        "happy father's day",
        "HAPPY TEACHER'S DAY",
        "happy mothers' day",
        // The typographic apostrophe of recognised text.
        "Season\xE2\x80\x99s Greetings",
        "happy b\xE2\x80\x99" "day",
        "Happy Father\xE2\x80\x99s Day",
        "happy mothers day",
        "happy father day",
        "happy friendshipday",
        "happy raksha bandhan",
        "happy makarsankranti",
        "happy monday",
        "eid mubarak",
        "ramadanmubarak",
        "Merry Christmas",
        "seasons greetings",
        "season's greetings",
        "jai shree ram",
        "jai shri krishna",
        "radhe radhe",
        "ram ram ji",
        "har har mahadev",
        "om namah shivaya",
        "have a nice day",
        "have a blessed weekend",
        "haveagreatweek",
        "sweet dreams",
        "blessed sunday",
        "warm wishes",
        "with best wishes",
        "forwarded: good morning to all",
        // Unicode whitespace is whitespace: no-break space, em space, ideographic space.
        "happy\xC2\xA0" "diwali",
        "good\xE2\x80\x83morning",
        "gm\xE3\x80\x80" "friends",
        // Greetings among other scripts and emoji.
        "\xE0\xA4\xB6\xE0\xA5\x81\xE0\xA4\xAD \xE0\xA4\xAA\xE0\xA5\x8D\xE0\xA4\xB0\xE0\xA4\xAD\xE0\xA4\xBE\xE0\xA4\xA4"
        " good morning \xF0\x9F\x8C\x9E",
        "happy ganesh\xE0\xA4\x9A\xE0\xA4\xA4\xE0\xA5\x81\xE0\xA4\xB0\xE0\xA5\x8D\xE0\xA4\xA5\xE0\xA5\x80",
        // Bytes that are not UTF-8 do not hide a greeting.
        "\xFF good night \xFE",
    };
    // Each failing text is streamed so the report names which pattern missed.
    for (const char* text : greetings) EXPECT_TRUE(ClutterAnalyzer::isGreeting(text)) << text;

    // Near misses: split or misspelled words, a missing separator, and greetings extended into
    // something else.
    const char* const others[] = {
        "",
        "gmfriends",                  // gm and friends need whitespace between them
        "gm\xE2\x80\x8B" "friends",   // a zero-width space is not whitespace
        "good\xC2\xAD" "morning",     // nor is a soft hyphen
        "goo d morning",
        "good mornin",
        "happy hour",
        "happybirthday",              // happy needs whitespace after it
        "happy mother's birthday",    // not a mother's day
        "happy weekday",
        "ram",
        "best wish",
        "merry go round",
        "have a day",
        "blessed are the meek",
        "the meeting is on monday",
    };
    for (const char* text : others) EXPECT_FALSE(ClutterAnalyzer::isGreeting(text)) << text;
}

// greetingRegex must hand back one shared object that can be matched from many threads at once.
TEST(ClutterClassificationTest, GreetingExpressionIsBuiltOnceAndSharedByThreads) {
    const CompiledRegex& regex = ClutterAnalyzer::greetingRegex();
    // A null pattern would mean the expression failed to build. Every later isGreeting call
    // depends on it.
    ASSERT_NE(regex.pattern, nullptr);
    std::vector<std::thread> threads;
    // Sized before any thread starts, so the vector never reallocates while threads write. Each
    // thread touches only its own slot, so no two threads share a counter.
    std::vector<int> found(8, 0);
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop variable changes before the thread runs.
        threads.emplace_back([&found, t] {
            for (int i = 0; i < 200; ++i)
                found[t] += ClutterAnalyzer::isGreeting(i % 2 ? "GOOD NIGHT all" : "good evening, not") ? 1 : 0;
        });
    }
    // The counts are read only after every thread has joined.
    for (auto& thread : threads) thread.join();
    for (int count : found) EXPECT_EQ(count, 200);
    // After 1600 concurrent calls the accessor still returns the same address, so the expression
    // was not rebuilt.
    EXPECT_EQ(&ClutterAnalyzer::greetingRegex(), &regex);
}
