#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

#include "ClutterKind.h"
#include "ImageTraits.h"
#include "MediaItem.h"

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace tidlow {

class Picture;

/// The greeting expression, compiled once for the life of the process.
struct CompiledRegex {
    /// The compiled expression; nothing when it did not compile. Read-only once built, so it may be shared by
    /// threads (each search makes its own matcher).
    std::unique_ptr<const icu::RegexPattern> pattern;

    explicit CompiledRegex(std::unique_ptr<const icu::RegexPattern> compiled);
    ~CompiledRegex();
};

/// Decides which photos are clutter, and measures the photos it decides on. Stateless apart from the
/// greeting expression; every operation may run on many threads at once.
namespace ClutterAnalyzer {

inline constexpr double blurThreshold = 0.002;        ///< blurry: sharpness below it
inline constexpr double darkThreshold = 0.1;          ///< dark: brightness below it
inline constexpr int forwardTextLength = 60;          ///< forward: at least this many letters
inline constexpr double forwardTextCoverage = 0.06;   ///< forward: coverage at least this
inline constexpr int screenshotTextLength = 50;       ///< screenshot: at least this many letters
inline constexpr double screenshotTextCoverage = 0.05;  ///< screenshot: coverage at least this
inline constexpr int failedPhotoMaxText = 15;         ///< blurry and dark: fewer letters than this

/// A sticker (by shape) has alpha, a longer side of at most this many pixels ...
inline constexpr int64_t stickerMaxSide = 600;
/// ... and a side ratio below this.
inline constexpr double stickerMaxRatio = 1.3;
/// A screenshot's height-to-width ratio lies in this range, both ends included.
inline constexpr double screenshotMinRatio = 1.75;
inline constexpr double screenshotMaxRatio = 2.35;

/// The wishes that make a picture a greeting, searched anywhere in its text, ignoring case. Their apostrophes
/// are the plain one (U+0027); `isGreeting` reads a typographic one (U+2019) in the text as it.
inline constexpr std::array<std::string_view, 21> greetingPatterns = {
    R"(good\s*(morning|night|evening|afternoon|day))",
    R"(gm\s+friends)",
    R"(suprabhat)",
    R"(shubh\s*(prabhat|ratri|sandhya|deepawali|diwali|dhanteras|navratri|vivah))",
    R"(happy\s+(diwali|deepavali|holi|new\s*year|birthday|b'?day|anniversary|eid|christmas|easter|valentine))",
    R"(happy\s+(navratri|dussehra|dasara|lohri|pongal|onam|ganesh\w*|janmashtami|baisakhi|vaisakhi|weekend))",
    R"(happy\s+(independence|republic|teacher(s'?|'s?)?|mother(s'?|'s?)?|father(s'?|'s?)?|friendship)\s*day)",
    R"(happy\s+(raksha\s*bandhan|rakhi|makar\s*sankranti|sankranti|karwa\s*chauth|bhai\s*dooj|guru\s*purnima))",
    R"(happy\s+(sunday|monday|tuesday|wednesday|thursday|friday|saturday))",
    R"((eid|ramadan)\s*mubarak)",
    R"(merry\s*christmas)",
    R"(season'?s\s*greetings)",
    R"(jai\s*shr(i|ee))",
    R"(radhe\s*radhe)",
    R"(ram\s*ram)",
    R"(har\s*har\s*mahadev)",
    R"(om\s*namah)",
    R"(have\s*a\s*(nice|great|good|blessed|wonderful|lovely)\s*(day|week|weekend|evening))",
    R"(sweet\s*dreams)",
    R"(blessed\s*(day|morning|sunday|week))",
    R"((warm|best)\s*wishes)",
};

/// The kind of clutter the photo is, as a set of at most one kind; empty when it is no clutter.
/// `fileExtension` is the file name's extension without the dot, in any letter case, empty when none.
std::set<ClutterKind> classify(const ImageTraits& traits, std::string_view fileExtension);

/// Whether the greeting expression matches anywhere in `text` (UTF-8, any case; a right single quotation
/// mark counts as an apostrophe). False when the expression did not compile or the search fails.
bool isGreeting(std::string_view text);

/// The greeting patterns joined with "|", compiled case-insensitively on first use (by exactly one thread;
/// the others wait). Never recompiled, also when compiling failed.
const CompiledRegex& greetingRegex();

/// The traits of a decoded picture: its size and alpha, grey statistics and recognised text. Never fails;
/// blocks while text recognition runs.
ImageTraits measure(const Picture& picture);

/// The traits of an image file, measured on an upright thumbnail of at most 1024 pixels a side, with the
/// width, height (upright) and alpha of the file itself. Nothing when the file cannot be read as an image.
std::optional<ImageTraits> traits(const std::filesystem::path& file);

using Progress = std::function<void(int64_t done, int64_t total)>;
using StopTest = std::function<bool()>;

/// The traits of every image among `items`, keyed by cache key: the `known` ones (all of them, also those of
/// files no longer listed) plus those of the images not among them, measured on worker threads. Reports
/// progress once as (known images, images) before any work, then once per measured image from the worker
/// threads, possibly out of order. Once `shouldStop` answers true the images not yet started are skipped
/// (neither measured nor counted) and the call returns what it has. Unreadable images are counted but get no
/// entry. `progress` and `shouldStop` are called from any thread. Blocks the calling thread.
std::map<std::string, ImageTraits> traits(const std::vector<MediaItem>& items,
                                          const std::map<std::string, ImageTraits>& known,
                                          const Progress& progress, const StopTest& shouldStop);

} // namespace ClutterAnalyzer
} // namespace tidlow
