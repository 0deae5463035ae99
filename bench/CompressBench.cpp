// tidlow-bench compress FILE: compresses a copy of FILE in place, as the app does, and tells what came of it
// and how long it took. The copy and the Trash it goes to are temporary; FILE is never touched.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include "BenchCommand.h"
#include "Compressor.h"

namespace tidlow::bench {
namespace {

namespace fs = std::filesystem;

/// A temporary folder, removed with everything in it at the end.
struct Scratch {
    // Created by mkdtemp, so the folder is new and empty; the destructor removes it with
    // everything the benchmark put in it.
    fs::path path;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "tidlow-bench-XXXXXX").string();
        // mkdtemp overwrites the trailing XXXXXX in the string's own buffer, so `pattern` already
        // holds the real name afterwards; on failure the constructor throws with errno.
        if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
        path = pattern;
    }
    ~Scratch() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

int run(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: tidlow-bench compress FILE\n");
        return 2;
    }
    const fs::path source = args[0];
    std::error_code error;
    // With the error_code overload, a missing or unreadable path gives false instead of throwing,
    // and ends in the usage exit code 2.
    if (!fs::is_regular_file(source, error)) {
        std::fprintf(stderr, "compress: %s is not a file\n", source.c_str());
        return 2;
    }
    Scratch scratch;
    // The replaced original goes to this Trash, not the user's.
    ::setenv("XDG_DATA_HOME", (scratch.path / "data").c_str(), 1);
    fs::create_directories(scratch.path / "media");
    const fs::path copy = scratch.path / "media" / source.filename();
    // The target sits in a folder made moments ago, so no existing file can be in the way.
    fs::copy_file(source, copy);

    struct stat info {};
    ::stat(copy.c_str(), &info);
    const std::string extension = copy.extension().string();
    // extension() keeps the dot, so ".jpg" becomes "jpg"; a name with no extension passes the
    // empty string unchanged.
    const MediaItem item{copy, static_cast<int64_t>(info.st_size),
                         mediaKindFromPathExtension(extension.empty() ? extension : extension.substr(1)),
                         Date::fromUnix(static_cast<double>(info.st_mtim.tv_sec) +
                                        static_cast<double>(info.st_mtim.tv_nsec) / 1e9)};
    const Compressor compressor(CompressionSettings::standard());

    std::printf("%s: %s, %lld bytes\n", source.filename().c_str(), std::string(rawValue(item.kind)).c_str(),
                static_cast<long long>(item.size));
    const double start = monotonicSeconds();
    try {
        const CompressionOutcome outcome = compressor.compressInPlace(item);
        const double seconds = monotonicSeconds() - start;
        // An outcome is either replaced or skipped. For 1,000,000 bytes with 250,000 saved this
        // prints 750000 bytes now, 25.0 %.
        if (const auto* replaced = outcome.asReplaced()) {
            std::printf("replaced: %lld bytes now, saved %lld bytes (%.1f %%)\n",
                        static_cast<long long>(item.size - replaced->bytesSaved),
                        static_cast<long long>(replaced->bytesSaved),
                        100.0 * static_cast<double>(replaced->bytesSaved) / static_cast<double>(item.size));
        } else {
            std::printf("skipped: %s\n", outcome.asSkipped()->reason.c_str());
        }
        // RUSAGE_CHILDREN reports the largest waited-for child, in kilobytes on Linux, hence the
        // factor 1024.
        rusage children{};
        ::getrusage(RUSAGE_CHILDREN, &children);
        std::printf("time: %.2f s; peak memory: this process %.0f MB, largest helper (ffmpeg) %.0f MB\n", seconds,
                    static_cast<double>(peakResidentBytes()) / 1e6, static_cast<double>(children.ru_maxrss) * 1024 / 1e6);
    } catch (const std::exception& e) {
        // Time is still reported up to the failure, and the exit code is 1.
        std::printf("failed after %.2f s: %s\n", monotonicSeconds() - start, e.what());
        return 1;
    }
    return 0;
}

const BenchCommand command("compress", "compress FILE   compress a copy of FILE in place; outcome and time", run);

} // namespace
} // namespace tidlow::bench
