// tidlow-bench make-corpus DIR N [--small] [--seed S] [--many-groups]: a folder tree shaped like a phone's chat
// media, for the scan, duplicate and window benchmarks.
//
// One folder per chat (a few very busy chats, many quiet ones), the files in it under random names. Kinds and sizes follow what such a folder holds: mostly photos of a
// hundred kilobytes or so, stickers, voice notes, some videos of a megabyte or more, a few documents and
// songs. A fifth of the files are forwarded copies of another chat's file (same bytes, a later date); a file
// that is forwarded once is likely to be forwarded again.
//
// Content is real random bytes, so no two originals are alike and a hash has to read every byte. To keep
// the disk use down, files over 256 KiB are sparse after their first 64 KiB: every 64 KiB block starts with
// 4 KiB of random bytes and the rest is a hole (read back as zeros). With --small every file has 1 to 64
// bytes: the shape for measuring a scan of a million files. With --many-groups the copies are spread over many
// more originals (most are forwarded once), in fewer, fuller chats, as a home that keeps every forward: about
// 16,000 groups of copies in 100,000 files instead of about 5,000. The same arguments always give the same tree.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BenchCommand.h"
#include "Parallel.h"

namespace tidlow::bench {
namespace {

namespace fs = std::filesystem;

struct KindShape {
    const char* extension;
    double medianBytes;   ///< sizes are log-normal around this
    double sigma;
    double minBytes, maxBytes;
    double forwardWeight;  ///< how readily a file of this kind is forwarded
};

constexpr size_t kindCount = 6;
const KindShape shapes[kindCount] = {
    {"jpg", 110e3, 0.6, 15e3, 1.5e6, 1.0},   // photos, as the app recompresses them
    {"webp", 20e3, 0.5, 4e3, 500e3, 1.0},    // stickers
    {"opus", 30e3, 0.9, 3e3, 2e6, 0.1},      // voice notes
    {"mp4", 1.2e6, 0.8, 150e3, 40e6, 1.0},   // videos
    {"pdf", 250e3, 1.2, 10e3, 20e6, 0.5},    // documents
    {"m4a", 2.5e6, 0.5, 300e3, 12e6, 0.3},   // songs and other audio
};

/// What differs between the usual corpus and the one with many groups of copies.
struct CorpusShape {
    double kindShares[kindCount];  ///< of the originals, in the order of `shapes`
    int64_t filesPerChat;
    double reforwardShare;  ///< of the copies, how many copy a file that was forwarded before
};

const CorpusShape usualShape{{0.57, 0.14, 0.18, 0.05, 0.05, 0.01}, 150, 0.3};
// By count of all files, copies included: 62 % photos, 18 % voice notes, 10 % stickers, 5 % documents, 5 % videos.
const CorpusShape manyGroupsShape{{0.59, 0.10, 0.22, 0.045, 0.055, 0.0}, 617, 0.0};

constexpr int64_t denseLimit = 256 * 1024;
constexpr int64_t denseHead = 64 * 1024;
constexpr int64_t sparseBlock = 64 * 1024;
constexpr int64_t sparseData = 4 * 1024;

struct PlannedFile {
    std::string path;
    int64_t size;
    uint64_t contentSeed;  ///< copies share their original's seed, hence its bytes
    double modified;       ///< seconds since 1970
};

uint64_t splitmix(uint64_t& state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

void fillRandom(std::vector<unsigned char>& buffer, size_t length, uint64_t& state) {
    buffer.resize((length + 7) / 8 * 8);
    for (size_t at = 0; at < length; at += 8) {
        const uint64_t word = splitmix(state);
        std::memcpy(buffer.data() + at, &word, 8);
    }
}

bool writeAt(int fd, const std::vector<unsigned char>& buffer, size_t length, int64_t offset) {
    for (size_t done = 0; done < length;) {
        const ssize_t n = ::pwrite(fd, buffer.data() + done, length - done, offset + static_cast<int64_t>(done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeFile(const PlannedFile& file) {
    const int fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    uint64_t state = file.contentSeed;
    std::vector<unsigned char> buffer;
    bool ok = true;
    if (file.size <= denseLimit) {
        fillRandom(buffer, static_cast<size_t>(file.size), state);
        ok = writeAt(fd, buffer, static_cast<size_t>(file.size), 0);
    } else {
        fillRandom(buffer, denseHead, state);
        ok = writeAt(fd, buffer, denseHead, 0);
        for (int64_t block = denseHead; ok && block < file.size; block += sparseBlock) {
            const auto length = static_cast<size_t>(std::min(sparseData, file.size - block));
            fillRandom(buffer, length, state);
            ok = writeAt(fd, buffer, length, block);
        }
        ok = ok && ::ftruncate(fd, file.size) == 0;
    }
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(file.modified);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ok = ok && ::futimens(fd, times) == 0;
    return ::close(fd) == 0 && ok;
}

std::string hexDigits(std::mt19937_64& random, int count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < count; ++i) text += digits[random() % 16];
    return text;
}

std::string chatFolderName(std::mt19937_64& random) {
    std::uniform_int_distribution<uint64_t> phone(100000000000ULL, 999999999999ULL);
    if (random() % 10 < 3)  // a group chat
        return std::to_string(phone(random)) + "-" + std::to_string(1500000000 + random() % 200000000) + "@g.us";
    return std::to_string(phone(random)) + "@s.whatsapp.net";
}

std::string mediaName(std::mt19937_64& random, const char* extension) {
    return hexDigits(random, 8) + "-" + hexDigits(random, 4) + "-" + hexDigits(random, 4) + "-" +
           hexDigits(random, 4) + "-" + hexDigits(random, 12) + "." + extension;
}

std::vector<PlannedFile> planCorpus(const fs::path& root, int64_t count, bool small, uint64_t seed,
                                    const CorpusShape& corpus) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    // Busy and quiet chats: activity falls off with rank.
    const int64_t chatCount = std::max<int64_t>(1, count / corpus.filesPerChat);
    std::vector<std::string> chats;
    std::vector<double> activity;
    for (int64_t rank = 1; rank <= chatCount; ++rank) {
        chats.push_back(chatFolderName(random));
        activity.push_back(1.0 / std::pow(static_cast<double>(rank), 0.9));
    }
    std::discrete_distribution<size_t> pickChat(activity.begin(), activity.end());
    std::discrete_distribution<size_t> pickKind(std::begin(corpus.kindShares), std::end(corpus.kindShares));

    const double now = 1'700'000'000.0, threeYears = 3 * 365.25 * 86400;
    std::vector<PlannedFile> files;
    std::vector<size_t> originals, forwarded;  // indices into files
    std::vector<size_t> kindOf;
    files.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const size_t chat = pickChat(random);
        const fs::path folder = root / chats[chat];
        if (!originals.empty() && unit(random) < 0.2) {
            // A forwarded copy: an often-forwarded file again, or any file, more likely a photo than a voice note.
            size_t source;
            if (!forwarded.empty() && unit(random) < corpus.reforwardShare) {
                source = forwarded[random() % forwarded.size()];
            } else {
                do source = originals[random() % originals.size()];
                while (unit(random) > shapes[kindOf[source]].forwardWeight);
            }
            forwarded.push_back(source);
            PlannedFile copy = files[source];
            copy.path = (folder / mediaName(random, shapes[kindOf[source]].extension)).string();
            copy.modified = std::min(now, copy.modified + unit(random) * 30 * 86400);
            files.push_back(copy);
            kindOf.push_back(kindOf[source]);
            continue;
        }
        const size_t kind = pickKind(random);
        const KindShape& shape = shapes[kind];
        int64_t size;
        if (small) {
            size = 1 + static_cast<int64_t>(random() % 64);
        } else {
            std::lognormal_distribution<double> sizes(std::log(shape.medianBytes), shape.sigma);
            size = static_cast<int64_t>(std::clamp(sizes(random), shape.minBytes, shape.maxBytes));
        }
        originals.push_back(files.size());
        kindOf.push_back(kind);
        files.push_back({(folder / mediaName(random, shape.extension)).string(), size, random(),
                         std::floor(now - unit(random) * threeYears)});
    }
    return files;
}

int runMakeCorpus(const std::vector<std::string>& args) {
    if (args.size() < 2) return 2;
    const fs::path root = args[0];
    const int64_t count = std::stoll(args[1]);
    bool small = false;
    uint64_t seed = 1;
    const CorpusShape* corpus = &usualShape;
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--small") small = true;
        else if (args[i] == "--seed" && i + 1 < args.size()) seed = std::stoull(args[++i]);
        else if (args[i] == "--many-groups") corpus = &manyGroupsShape;
        else return 2;
    }
    std::error_code error;
    if (fs::exists(root, error) && !fs::is_empty(root, error)) {
        std::fprintf(stderr, "make-corpus: %s is not empty\n", root.c_str());
        return 1;
    }

    const std::vector<PlannedFile> files = planCorpus(root, count, small, seed, *corpus);
    std::set<fs::path> folders;
    for (const PlannedFile& file : files) folders.insert(fs::path(file.path).parent_path());
    for (const fs::path& folder : folders) fs::create_directories(folder);

    std::atomic<int64_t> failures{0};
    Parallel::forEach(static_cast<int64_t>(files.size()), [&](int64_t i) {
        if (!writeFile(files[static_cast<size_t>(i)])) ++failures;
    });
    if (failures > 0) {
        std::fprintf(stderr, "make-corpus: %lld files could not be written\n", static_cast<long long>(failures.load()));
        return 1;
    }

    int64_t bytes = 0;
    std::map<uint64_t, int> copiesOfSeed;
    std::map<std::string, int> filesOfKind;
    for (const PlannedFile& file : files) {
        bytes += file.size;
        ++copiesOfSeed[file.contentSeed];
        ++filesOfKind[fs::path(file.path).extension().string()];
    }
    size_t groups = 0;
    for (const auto& [seed, copies] : copiesOfSeed) groups += copies > 1 ? 1 : 0;
    std::printf("files %zu\nbytes %lld\nforwarded copies %zu\ngroups of copies %zu\nchat folders %zu\n", files.size(),
                static_cast<long long>(bytes), files.size() - copiesOfSeed.size(), groups, folders.size());
    for (const auto& [extension, number] : filesOfKind)
        std::printf("%s %.1f %%\n", extension.c_str(), 100.0 * number / static_cast<double>(files.size()));
    return 0;
}

const BenchCommand makeCorpusCommand("make-corpus",
                                     "make-corpus DIR N [--small] [--seed S] [--many-groups]  build a chat-media tree of N files",
                                     runMakeCorpus);

} // namespace
} // namespace tidlow::bench
