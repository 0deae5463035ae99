#include "VideoExport.h"

#include <exception>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Subprocess.h"

namespace tidlow::VideoExport {
namespace {

namespace fs = std::filesystem;

// An absolute "file:" location is never taken for an option ("-..."), nor for another protocol ("http:...",
// "concat:...") or an image sequence pattern.
std::string fileLocation(const fs::path& file) { return "file:" + fs::absolute(file).string(); }

const char* muxerName(Container container) {
    switch (container) {
    case Container::mp4: return "mp4";
    case Container::mov: return "mov";
    case Container::m4v: return "ipod";  // FFmpeg's muxer for .m4v files
    }
    return "mp4";
}

// Scales the upright picture so that it fits the frame, turned to the movie's own orientation, without
// enlarging it; H.264 in 4:2:0 needs even sides.
std::string scaleFilter(FrameSize frame) {
    return fmt::format("scale=w='if(gte(iw,ih),min({0},iw),min({1},iw))'"
                       ":h='if(gte(iw,ih),min({1},ih),min({0},ih))'"
                       ":force_original_aspect_ratio=decrease:force_divisible_by=2",
                       frame.width, frame.height);
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string failureText(const Subprocess::Result& result) {
    std::string text = trimmed(result.standardError);
    if (!text.empty()) return text;
    if (result.signal) return fmt::format("ffmpeg was ended by signal {}", *result.signal);
    return fmt::format("ffmpeg exited with status {}", result.exitStatus.value_or(-1));
}

// How much shorter than its source a copy may come out: the encoders may end a stream a frame or an audio
// packet earlier than the source did, but a file cut short loses far more.
constexpr double durationTolerance = 0.25;

} // namespace

std::optional<double> duration(const fs::path& movie) {
    const auto result = Subprocess::run({"ffprobe", "-hide_banner", "-loglevel", "error", "-f", "mov",
                                         "-show_entries", "format=duration", "-of", "csv=p=0", fileLocation(movie)});
    if (!result.succeeded()) return std::nullopt;
    try {
        size_t used = 0;
        const std::string text = trimmed(result.standardOutput);
        const double seconds = std::stod(text, &used);
        if (used != text.size() || !(seconds >= 0)) return std::nullopt;
        return seconds;
    } catch (const std::exception&) {
        return std::nullopt;  // "N/A" when the movie tells none
    }
}

std::optional<bool> hasVideoTrack(const fs::path& movie) {
    // "V" selects video streams that are not attached pictures (cover art).
    const auto result = Subprocess::run({"ffprobe", "-hide_banner", "-loglevel", "error", "-f", "mov",
                                         "-select_streams", "V", "-show_entries", "stream=index", "-of",
                                         "csv=p=0", fileLocation(movie)});
    if (!result.succeeded()) return std::nullopt;
    return trimmed(result.standardOutput).size() > 0;
}

void exportMovie(const fs::path& source, const fs::path& destination, Container container, FrameSize frame) {
    const std::vector<std::string> arguments = {
        "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-nostats",
        // Stop at the first damaged packet instead of writing a shortened movie.
        "-xerror",
        "-f", "mov", "-i", fileLocation(source),
        "-map", "0:V:0", "-map", "0:a:0?",
        "-vf", scaleFilter(frame),
        "-c:v", "libx264", "-pix_fmt", "yuv420p",
        "-c:a", "aac",
        "-movflags", "+faststart",
        "-f", muxerName(container), "-y", fileLocation(destination)};
    const Subprocess::Result result = Subprocess::run(arguments);
    const auto fail = [&destination](const std::string& text) {
        std::error_code ignored;
        fs::remove(destination, ignored);
        throw ExportError(text);
    };
    if (!result.succeeded()) fail(failureText(result));
    // A movie cut short at a packet boundary decodes cleanly up to the cut: its index still tells how long it
    // should be, and a copy that ends early is refused.
    const auto expected = duration(source);
    const auto made = duration(destination);
    if (expected && (!made || *made < *expected - durationTolerance))
        fail(fmt::format("the copy lasts {:.2f} s of the original's {:.2f} s", made.value_or(0), *expected));
}

} // namespace tidlow::VideoExport
