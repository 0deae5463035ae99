#include "ClutterAnalyzer.h"

#include <algorithm>
#include <cctype>

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "Log.h"
#include "Parallel.h"
#include "platform/ImageIO.h"
#include "platform/TextRecognizer.h"

namespace tidlow {

CompiledRegex::CompiledRegex(std::unique_ptr<const icu::RegexPattern> compiled) : pattern(std::move(compiled)) {}
CompiledRegex::~CompiledRegex() = default;

namespace ClutterAnalyzer {
namespace {

const Logger& logger() {
    static const Logger log("clutter");
    return log;
}

/// The number of Unicode scalars of `text` that are letters, marks or numbers.
int64_t letterCount(std::string_view text) {
    constexpr uint32_t alphanumerics = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    int64_t count = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && (U_GET_GC_MASK(c) & alphanumerics) != 0) ++count;
    }
    return count;
}

/// The side used as a divisor: never below 1, so that a degenerate record divides safely.
double divisorSide(int64_t side) { return side < 2 ? 1.0 : static_cast<double>(side); }

std::string lowercased(const std::string& text) {
    std::string lower;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(lower);
    return lower;
}

struct GreyStatistics {
    double sharpness = 1.0;  // neutral: neither blurry ...
    double brightness = 0.5;  // ... nor dark
};

/// Brightness and sharpness on a grey bitmap of at most 512 pixels on the longer side (at least 3x3).
GreyStatistics greyStatistics(const Picture& picture) {
    const int w = picture.width();
    const int h = picture.height();
    const double scale = std::min(1.0, 512.0 / std::max({w, h, 1}));
    const int gw = std::max(3, static_cast<int>(w * scale));
    const int gh = std::max(3, static_cast<int>(h * scale));
    const auto bitmap = picture.greyBitmap(gw, gh);
    if (!bitmap) return {};
    const std::vector<uint8_t>& grey = *bitmap;

    uint64_t sum = 0;
    for (uint8_t v : grey) sum += v;
    const double brightness = static_cast<double>(sum) / static_cast<double>(grey.size()) / 255.0;

    double lapSum = 0;
    double lapSquares = 0;
    int64_t interior = 0;
    for (int y = 1; y < gh - 1; ++y) {
        const uint8_t* row = grey.data() + static_cast<size_t>(y) * gw;
        for (int x = 1; x < gw - 1; ++x) {
            const int neighbours = row[x - 1] + row[x + 1] + row[x - gw] + row[x + gw];
            const double laplacian = (neighbours - 4 * row[x]) / 255.0;
            lapSum += laplacian;
            lapSquares += laplacian * laplacian;
            ++interior;
        }
    }
    double sharpness = 0;
    if (interior > 0) {
        const double mean = lapSum / static_cast<double>(interior);
        sharpness = lapSquares / static_cast<double>(interior) - mean * mean;
    }
    return {sharpness, brightness};
}

} // namespace

const CompiledRegex& greetingRegex() {
    // A function-local static is initialised by exactly one thread while the others wait.
    static const CompiledRegex compiled([] {
        std::string joined;
        for (std::string_view pattern : greetingPatterns) {
            if (!joined.empty()) joined += '|';
            joined += pattern;
        }
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        std::unique_ptr<const icu::RegexPattern> pattern(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(joined), UREGEX_CASE_INSENSITIVE, parseError, status));
        // A pattern that does not compile leaves no expression: then nothing is a greeting.
        if (U_FAILURE(status)) pattern.reset();
        return pattern;
    }());
    return compiled;
}

bool isGreeting(std::string_view text) {
    const CompiledRegex& regex = greetingRegex();
    if (!regex.pattern) return false;
    // A matcher holds search state and must not be shared between threads: one per call.
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Recognised text often carries the typographic apostrophe where the patterns have the plain one.
    input.findAndReplace(icu::UnicodeString(char16_t(0x2019)), icu::UnicodeString(char16_t(0x0027)));
    std::unique_ptr<icu::RegexMatcher> matcher(regex.pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return false;
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

std::set<ClutterKind> classify(const ImageTraits& traits, std::string_view fileExtension) {
    const int64_t longSide = std::max(traits.width, traits.height);
    const double shortSide = divisorSide(std::min(traits.width, traits.height));

    std::string extension(fileExtension);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "webp") return {ClutterKind::sticker};

    if (traits.hasAlpha && longSide <= stickerMaxSide && static_cast<double>(longSide) / shortSide < stickerMaxRatio)
        return {ClutterKind::sticker};

    const int64_t letters = letterCount(traits.text);

    if (isGreeting(traits.text)) return {ClutterKind::greeting};

    const double ratio = static_cast<double>(traits.height) / divisorSide(traits.width);
    if (ratio >= screenshotMinRatio && ratio <= screenshotMaxRatio && !traits.hasAlpha &&
        letters >= screenshotTextLength && traits.textCoverage >= screenshotTextCoverage)
        return {ClutterKind::screenshot};

    if (letters >= forwardTextLength) {
        if (traits.textCoverage >= forwardTextCoverage) return {ClutterKind::forward};
        return {};
    }

    if (letters < failedPhotoMaxText) {
        if (traits.brightness < darkThreshold) return {ClutterKind::dark};
        if (traits.sharpness < blurThreshold) return {ClutterKind::blurry};
    }
    return {};
}

ImageTraits measure(const Picture& picture) {
    ImageTraits result;
    result.width = picture.width();
    result.height = picture.height();
    result.hasAlpha = picture.hasAlpha();

    const GreyStatistics grey = greyStatistics(picture);
    result.sharpness = grey.sharpness;
    result.brightness = grey.brightness;

    std::string text;
    double coverage = 0;
    // A greeting found in the first lines stays one whatever follows (its patterns match anywhere in the text,
    // and that rule comes before every other that reads text), so the lines after it are not read; their boxes
    // still count towards coverage.
    const auto greetingFound = [](std::string_view textSoFar) { return isGreeting(lowercased(std::string(textSoFar))); };
    for (const TextRecognizer::Observation& line : TextRecognizer::recognize(picture, greetingFound)) {
        // Every box counts towards coverage, also one without a reading; overlaps count twice.
        coverage += line.width * line.height;
        if (!line.text) continue;
        if (!text.empty()) text += ' ';
        text += *line.text;
    }
    result.text = lowercased(text);
    result.textCoverage = std::min(coverage, 1.0);
    return result;
}

std::optional<ImageTraits> traits(const std::filesystem::path& file) {
    const auto properties = ImageIO::properties(file);
    if (!properties) return std::nullopt;
    const auto thumbnail = ImageIO::thumbnail(file, 1024);
    if (!thumbnail) return std::nullopt;

    ImageTraits result = measure(*thumbnail);
    // Size and alpha describe the file, not the thumbnail; quarter turns (orientations 5..8) swap the sides.
    if (properties->pixelWidth) result.width = *properties->pixelWidth;
    if (properties->pixelHeight) result.height = *properties->pixelHeight;
    if (properties->orientation && *properties->orientation > 4) std::swap(result.width, result.height);
    if (properties->hasAlpha) result.hasAlpha = *properties->hasAlpha;
    return result;
}

std::map<std::string, ImageTraits> traits(const std::vector<MediaItem>& items,
                                          const std::map<std::string, ImageTraits>& known,
                                          const Progress& progress, const StopTest& shouldStop) {
    std::vector<const MediaItem*> missing;
    int64_t total = 0;
    for (const MediaItem& item : items) {
        if (item.kind != MediaKind::image) continue;
        ++total;
        if (known.empty() || !known.contains(item.cacheKey())) missing.push_back(&item);
    }
    const auto missingCount = static_cast<int64_t>(missing.size());

    Collector<ImageTraits> collector(known);
    Counter counter(total - missingCount);
    if (progress) progress(total - missingCount, total);

    if (missingCount > 0) {
        Parallel::forEach(missingCount, [&](int64_t index) {
            if (shouldStop && shouldStop()) return;
            const MediaItem& item = *missing[static_cast<size_t>(index)];
            if (auto measured = traits(item.url)) collector.set(item.cacheKey(), std::move(*measured));
            // Report after the counter's lock is released, so reports may arrive out of order.
            const int64_t done = counter.increment();
            if (progress) progress(done, total);
        });
    }

    logger().info("measured {} photos, {} remembered", missingCount, total - missingCount);
    return collector.take();
}

} // namespace ClutterAnalyzer
} // namespace tidlow
