// Look-alike photos: distances and grouping of hand-made prints, prints of real files with a known map, and the
// file grouping that drops byte-identical groups.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Log.h"
#include "SimilarityFinder.h"
#include "platform/FeaturePrint.h"
#include "platform/ImageIO.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using namespace tidlow;
namespace fs = std::filesystem;

namespace {

PhotoPrint print(std::vector<float> vector, double aspect = 1.0) { return PhotoPrint{std::move(vector), aspect}; }

/// Groups of hand-made prints named by their input index.
std::vector<std::vector<int>> groupsOf(const std::vector<PhotoPrint>& prints, float threshold,
                                       const SimilarityFinder::StopTest& shouldStop = {}) {
    std::vector<std::pair<int, PhotoPrint>> pairs;
    for (size_t i = 0; i < prints.size(); ++i) pairs.emplace_back(static_cast<int>(i), prints[i]);
    return SimilarityFinder::groups(pairs, threshold, shouldStop);
}

using test::LogCapture;

/// A picture with the look of a photograph: a lit gradient, soft blobs of colour and a few hard-edged shapes,
/// all placed by `seed`.
Picture scene(uint32_t seed, int width, int height) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0, 1);
    struct Blob {
        float x, y, radius, r, g, b;
    };
    std::vector<Blob> blobs(14);
    for (Blob& blob : blobs) blob = {unit(random), unit(random), 0.05f + 0.2f * unit(random), unit(random),
                                     unit(random), unit(random)};
    struct Box {
        float x0, y0, x1, y1, r, g, b;
    };
    std::vector<Box> boxes(5);
    for (Box& box : boxes) {
        const float x = unit(random), y = unit(random);
        box = {x, y, x + 0.1f + 0.25f * unit(random), y + 0.1f + 0.25f * unit(random), unit(random), unit(random),
               unit(random)};
    }
    const float top[3] = {unit(random), unit(random), unit(random)};
    const float bottom[3] = {unit(random), unit(random), unit(random)};
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
            float c[3];
            for (int k = 0; k < 3; ++k) c[k] = top[k] * (1 - v) + bottom[k] * v;
            for (const Blob& blob : blobs) {
                const float d2 = ((u - blob.x) * (u - blob.x) + (v - blob.y) * (v - blob.y)) / (blob.radius * blob.radius);
                const float w = std::exp(-d2);
                c[0] += w * (blob.r - c[0]);
                c[1] += w * (blob.g - c[1]);
                c[2] += w * (blob.b - c[2]);
            }
            for (const Box& box : boxes)
                if (u >= box.x0 && u < box.x1 && v >= box.y0 && v < box.y1) {
                    c[0] = box.r;
                    c[1] = box.g;
                    c[2] = box.b;
                }
            for (int k = 0; k < 3; ++k)
                pixels[(static_cast<size_t>(y) * width + x) * 3 + k] =
                    static_cast<uint8_t>(std::clamp(c[k] * 255.f + 0.5f, 0.f, 255.f));
        }
    return Picture::fromPixels(width, height, 3, pixels);
}

/// A copy of the picture without `left`, `top`, `right` and `bottom` pixels, every value multiplied by `gain`.
Picture edited(const Picture& picture, int left, int top, int right, int bottom, float gain) {
    const std::vector<uint8_t> rgb = picture.rgb();
    const int width = picture.width() - left - right, height = picture.height() - top - bottom;
    std::vector<uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(width) * height * 3);
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            for (int k = 0; k < 3; ++k)
                pixels.push_back(static_cast<uint8_t>(
                    std::clamp(rgb[(static_cast<size_t>(y) * picture.width() + x) * 3 + k] * gain + 0.5f, 0.f, 255.f)));
    return Picture::fromPixels(width, height, 3, pixels);
}

/// Writes the picture as `name` and returns an item for it of the file's real size.
MediaItem save(const test::TempDir& dir, const std::string& name, const Picture& picture,
               ImageIO::Format format = ImageIO::Format::jpeg, double quality = 0.9) {
    const fs::path file = dir / name;
    ImageIO::write(picture, file, format, quality);
    return {file, static_cast<int64_t>(fs::file_size(file)), MediaKind::image, Date::fromUnix(1700000000)};
}

MediaItem copyOf(const test::TempDir& dir, const MediaItem& item, const std::string& name) {
    MediaItem copy = item;
    copy.url = dir / name;
    fs::copy_file(item.url, copy.url);
    return copy;
}

std::vector<std::string> namesOf(const std::vector<MediaItem>& items) {
    std::vector<std::string> names;
    for (const MediaItem& item : items) names.push_back(item.url.filename().string());
    return names;
}

} // namespace

TEST(SimilarityFinderTest, Distance) {
    const float infinity = std::numeric_limits<float>::infinity();
    EXPECT_EQ(SimilarityFinder::distance(print({0, 0}), print({3, 4})), 5.0f);
    EXPECT_EQ(SimilarityFinder::distance(print({}), print({})), 0.0f);
    EXPECT_EQ(SimilarityFinder::distance(print({1}), print({1, 0})), infinity);
    EXPECT_EQ(SimilarityFinder::distance(print({}), print({0})), infinity);
    // Aspects play no part.
    EXPECT_EQ(SimilarityFinder::distance(print({1, 2}, 0.5), print({1, 2}, 2.0)), 0.0f);
    // Long vectors, with a tail that does not fill a whole vector register: the sum of 1000 squares of 0.5 and
    // of 3 squares of 2.
    std::vector<float> a(1003, 0.0f), b(1003, 0.5f);
    b[1000] = b[1001] = b[1002] = 2.0f;
    EXPECT_FLOAT_EQ(SimilarityFinder::distance(print(a), print(b)), std::sqrt(250.0f + 12.0f));
}

TEST(SimilarityFinderTest, AspectBuckets) {
    struct Case {
        double aspect;
        int64_t key;
    };
    const Case cases[] = {
        {1.0, 0},        {0.999, -1},      {1.0513, 1},  {1.11, 2},   {4.0 / 3, 5},  {0.75, -6},
        {16.0 / 9, 11},  {9.0 / 16, -12},  {0.01, -93},  {0.001, -93}, {0.0, -93},
        // What a damaged cache file may hold.
        {-2.0, -93},     {std::nan(""), -93}, {std::numeric_limits<double>::infinity(), 1'000'000'000},
    };
    for (const Case& c : cases) EXPECT_EQ(SimilarityFinder::aspectBucket(c.aspect), c.key) << c.aspect;
}

TEST(SimilarityFinderTest, Grouping) {
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<PhotoPrint> prints;
        float threshold;
        std::vector<std::vector<int>> groups;
    };
    const Case cases[] = {
        {"no prints", {}, 0.25f, {}},
        // a-b and b-c are close, a-c is not: one group through b.
        {"chain", {print({0.0f}), print({0.2f}), print({0.4f})}, 0.25f, {{0, 1, 2}}},
        {"exactly the threshold joins", {print({0.0f, 0.0f}), print({0.15f, 0.2f})}, 0.25f, {{0, 1}}},
        {"just past the threshold", {print({0.0f}), print({0.2501f})}, 0.25f, {}},
        {"lengths differ", {print({0.0f}), print({0.0f, 0.0f})}, 0.25f, {}},
        {"lengths differ, infinite threshold", {print({0.0f}), print({0.0f, 0.0f})}, infinity, {{0, 1}}},
        {"neighbouring aspect buckets", {print({0.5f}, 1.0), print({0.5f}, 1.0513)}, 0.25f, {{0, 1}}},
        {"buckets two apart", {print({0.5f}, 1.0), print({0.5f}, 1.11)}, 0.25f, {}},
        {"buckets two apart, joined through the one between",
         {print({0.5f}, 1.0), print({0.5f}, 1.11), print({0.5f}, 1.06)}, 0.25f, {{0, 1, 2}}},
        {"the next bucket is compared from below, not skipped",
         {print({0.5f}, 1.06), print({9.0f}), print({0.5f}, 1.0)}, 0.25f, {{0, 2}}},
        // Pairs (5, 1) and (0, 3): ordered by their smallest index, members ascending.
        {"order",
         {print({0.0f}), print({5.0f}), print({10.0f}), print({0.1f}), print({20.0f}), print({5.1f})}, 0.25f,
         {{0, 3}, {1, 5}}},
        {"tiny aspects share the lowest bucket", {print({1.0f}, 0.001), print({1.0f}, 0.01)}, 0.25f, {{0, 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(groupsOf(c.prints, c.threshold), c.groups) << c.name;
}

TEST(SimilarityFinderTest, ManyPrintsGroupAsEveryPairComparedOneByOne) {
    // Enough prints of full length that grouping takes its fast path (several workers, elements compared in
    // blocks), in clusters whose members lie around the threshold apart: some differ in their first elements,
    // some only further on. The groups must be those of comparing every pair with `distance`.
    std::mt19937 random(5);
    std::normal_distribution<float> normal(0, 1);
    const size_t length = static_cast<size_t>(FeaturePrint::length());
    const double aspects[] = {1.0, 1.06, 1.2};  // buckets 0, 1 and 3
    // Clusters of 2 to 6 members in input order, so that members often lie next to each other in a bucket.
    std::vector<PhotoPrint> prints;
    while (prints.size() < 2400) {
        std::vector<float> centre(length);
        for (float& v : centre) v = 0.05f * normal(random);
        const bool differInFront = random() % 2 == 0;
        const double aspect = aspects[random() % 3];
        const int members = 2 + static_cast<int>(random() % 5);
        for (int member = 0; member < members; ++member) {
            std::vector<float> vector = centre;
            for (size_t k = differInFront ? 0 : 40; k < (differInFront ? 32 : length); ++k)
                vector[k] += (differInFront ? 0.03f : 0.0125f) * normal(random);
            prints.push_back(print(std::move(vector), aspect));
        }
    }

    // A print damaged further on than the first elements (as a broken cache might give) joins nothing, not
    // even its undamaged twin.
    std::vector<float> damaged = prints[7].vector;
    damaged[100] = std::nanf("");
    prints.push_back(print(damaged, prints[7].aspect));

    // The reference: every pair of the same or neighbouring buckets, one by one.
    const float threshold = SimilarityFinder::defaultThreshold;
    std::vector<size_t> parent(prints.size());
    for (size_t i = 0; i < parent.size(); ++i) parent[i] = i;
    const auto root = [&](size_t x) {
        while (parent[x] != x) x = parent[x];
        return x;
    };
    size_t joining = 0;
    for (size_t i = 0; i < prints.size(); ++i)
        for (size_t j = i + 1; j < prints.size(); ++j) {
            const auto bi = SimilarityFinder::aspectBucket(prints[i].aspect);
            const auto bj = SimilarityFinder::aspectBucket(prints[j].aspect);
            if (std::abs(bi - bj) > 1 || !(SimilarityFinder::distance(prints[i], prints[j]) <= threshold)) continue;
            ++joining;
            parent[root(j)] = root(i);
        }
    std::map<size_t, std::vector<int>> byRoot;
    for (size_t i = 0; i < prints.size(); ++i) byRoot[root(i)].push_back(static_cast<int>(i));
    std::vector<std::vector<int>> expected;
    for (auto& [r, members] : byRoot)
        if (members.size() >= 2) expected.push_back(members);
    std::sort(expected.begin(), expected.end());

    const auto groups = groupsOf(prints, threshold);
    for (const auto& group : groups)
        EXPECT_EQ(std::count(group.begin(), group.end(), static_cast<int>(prints.size()) - 1), 0) << "damaged";
    EXPECT_GT(joining, 1000u);
    EXPECT_GT(groups.size(), 100u);
    EXPECT_EQ(groups, expected);
}

TEST(SimilarityFinderTest, GroupingLogsItsCounts) {
    LogCapture log;
    groupsOf({print({0.0f}), print({0.1f}), print({3.0f}), print({3.1f}), print({9.0f})}, 0.25f);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].category, "similar");
    EXPECT_EQ(lines[0].level, LogLevel::info);
    EXPECT_EQ(lines[0].message, "2 similar groups among 5 photos");
}

TEST(SimilarityFinderTest, StopTestGivesNoGroups) {
    // Look-alikes in three buckets: whether the test stops at once or after the first bucket, nothing comes back.
    const std::vector<PhotoPrint> prints = {print({0.0f}, 1.0), print({0.0f}, 1.0),   print({0.0f}, 2.0),
                                            print({0.0f}, 2.0), print({0.0f}, 0.5),   print({0.0f}, 0.5)};
    int calls = 0;
    EXPECT_TRUE(groupsOf(prints, 0.25f, [&] { return ++calls >= 1; }).empty());
    EXPECT_EQ(calls, 1);
    calls = 0;
    EXPECT_TRUE(groupsOf(prints, 0.25f, [&] { return ++calls >= 2; }).empty());
    EXPECT_EQ(groupsOf(prints, 0.25f, [] { return false; }).size(), 3u);
}

TEST(SimilarityFinderTest, PrintsReuseKnownOnesAndDropTheRest) {
    test::TempDir dir;
    std::vector<MediaItem> items;
    for (int i = 0; i < 10; ++i) items.push_back(save(dir, "photo" + std::to_string(i) + ".jpg", scene(i, 96, 64)));
    // Not images: never printed, never counted.
    items.push_back({dir.write("voice.opus", "opus"), 4, MediaKind::audio, Date::fromUnix(0)});
    items.push_back({dir.write("clip.mp4", "mp4"), 3, MediaKind::video, Date::fromUnix(0)});

    // Four prints are known (made up, so that a reprinted one would show), one of a file that is gone.
    std::map<std::string, PhotoPrint> known;
    for (int i = 0; i < 4; ++i) known[items[i].cacheKey()] = print({static_cast<float>(i)}, 7.0);
    known["/gone/photo.jpg|10|1700000000"] = print({1.0f});

    std::mutex mutex;
    std::vector<std::pair<int64_t, int64_t>> reports;
    const auto result = SimilarityFinder::prints(items, known, [&](int64_t done, int64_t total) {
        std::lock_guard guard(mutex);
        reports.emplace_back(done, total);
    });

    ASSERT_EQ(result.size(), 10u);
    EXPECT_FALSE(result.count("/gone/photo.jpg|10|1700000000"));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(result.at(items[i].cacheKey()), known.at(items[i].cacheKey()));
    for (int i = 4; i < 10; ++i) {
        const PhotoPrint& made = result.at(items[i].cacheKey());
        EXPECT_FALSE(made.vector.empty());
        EXPECT_DOUBLE_EQ(made.aspect, 1.5);
    }
    ASSERT_EQ(reports.size(), 7u);
    EXPECT_EQ(reports[0], std::make_pair(int64_t{4}, int64_t{10}));
    std::set<int64_t> counts;
    for (size_t i = 1; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].second, 10);
        counts.insert(reports[i].first);
    }
    EXPECT_EQ(counts, (std::set<int64_t>{5, 6, 7, 8, 9, 10}));
}

TEST(SimilarityFinderTest, PrintsCountUnreadablePhotosAndHonourTheStopTest) {
    test::TempDir dir;
    const std::vector<MediaItem> items = {
        save(dir, "good.jpg", scene(1, 80, 80)),
        {dir.write("broken.jpg", "not a picture"), 13, MediaKind::image, Date::fromUnix(0)},
        {dir / "missing.jpg", 10, MediaKind::image, Date::fromUnix(0)},
    };
    std::atomic<int64_t> lastDone{0};
    std::atomic<int> reports{0};
    const auto result = SimilarityFinder::prints(items, {}, [&](int64_t done, int64_t) {
        ++reports;
        lastDone = std::max<int64_t>(lastDone, done);
    });
    EXPECT_EQ(result.size(), 1u);
    EXPECT_TRUE(result.count(items[0].cacheKey()));
    EXPECT_EQ(reports, 4);
    EXPECT_EQ(lastDone, 3);

    // Stopped before any photo: only the known prints of listed images, and only the first report.
    reports = 0;
    const auto stopped = SimilarityFinder::prints(
        items, {{items[1].cacheKey(), print({2.0f})}, {"/gone.jpg|1|1", print({3.0f})}},
        [&](int64_t done, int64_t total) {
            ++reports;
            EXPECT_EQ(done, 1);
            EXPECT_EQ(total, 3);
        },
        [] { return true; });
    EXPECT_EQ(stopped, (std::map<std::string, PhotoPrint>{{items[1].cacheKey(), print({2.0f})}}));
    EXPECT_EQ(reports, 1);
}

TEST(SimilarityFinderTest, FileGroupsDropByteIdenticalGroups) {
    test::TempDir dir;
    // A picture and its byte-identical copy: duplicates, not look-alikes.
    const MediaItem a = save(dir, "a.jpg", scene(11, 300, 200));
    const MediaItem aCopy = copyOf(dir, a, "a-copy.jpg");
    // A picture, its copy and a smaller re-encode: kept whole, largest first, equal sizes by path.
    const Picture bPicture = scene(12, 320, 240);
    const MediaItem b = save(dir, "b.jpg", bPicture, ImageIO::Format::jpeg, 0.95);
    const MediaItem bCopy = copyOf(dir, b, "b-copy.jpg");
    const MediaItem bSmall = save(dir, "b-small.jpg", *ImageIO::thumbnail(b.url, 160), ImageIO::Format::jpeg, 0.6);
    // A different picture of the same size stays alone.
    const MediaItem c = save(dir, "c.jpg", scene(13, 300, 200));

    const std::vector<MediaItem> items = {bSmall, a, c, bCopy, aCopy, b};
    const auto groups = SimilarityFinder::fileGroups(items, std::nullopt, SimilarityFinder::defaultThreshold);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(namesOf(groups[0]), (std::vector<std::string>{"b-copy.jpg", "b.jpg", "b-small.jpg"}));
}

TEST(SimilarityFinderTest, FileGroupsUseTheGivenPrints) {
    test::TempDir dir;
    // Prints decide the groups, not the pictures: given prints join two different pictures, and a file without a
    // print takes no part.
    const MediaItem small = save(dir, "small.jpg", scene(21, 64, 64));
    const MediaItem large = save(dir, "large.jpg", scene(22, 256, 256));
    const MediaItem unprinted = copyOf(dir, small, "unprinted.jpg");
    // Two missing files with one print: unreadable files are never taken for identical ones.
    const MediaItem gone1{dir / "gone1.jpg", 5, MediaKind::image, Date::fromUnix(1)};
    const MediaItem gone2{dir / "gone2.jpg", 5, MediaKind::image, Date::fromUnix(1)};
    const std::map<std::string, PhotoPrint> prints = {
        {small.cacheKey(), print({1.0f, 0.0f})},
        {large.cacheKey(), print({1.0f, 0.1f})},
        {gone1.cacheKey(), print({5.0f, 5.0f})},
        {gone2.cacheKey(), print({5.0f, 5.0f})},
    };
    const auto groups =
        SimilarityFinder::fileGroups({small, unprinted, gone2, large, gone1}, prints, SimilarityFinder::defaultThreshold);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(namesOf(groups[0]), (std::vector<std::string>{"large.jpg", "small.jpg"}));
    EXPECT_EQ(namesOf(groups[1]), (std::vector<std::string>{"gone1.jpg", "gone2.jpg"}));
}
