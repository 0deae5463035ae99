#pragma once
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace tidlow {

/// Re-encoding movies, on FFmpeg's programs (ffprobe, ffmpeg), each run with an argument vector. Files are
/// handed over as absolute "file:" locations, so that no file name can be read as an option or a protocol,
/// and are always read as QuickTime / MPEG-4 movies, whatever their content claims to be.
namespace VideoExport {

/// The container written: MPEG-4, QuickTime, or Apple's M4V flavour of MPEG-4.
enum class Container { mp4, mov, m4v };

/// The frame a movie is fitted into, given landscape; a portrait movie is fitted into the frame turned upright,
/// as the platform's sized presets do.
struct FrameSize {
    int width;
    int height;
};

/// Whether the movie has a video track (a cover picture does not count). Nothing when the file cannot be read
/// as a QuickTime / MPEG-4 movie (missing, unreadable, corrupt, another container).
std::optional<bool> hasVideoTrack(const std::filesystem::path& movie);

/// The movie's duration in seconds as its index tells it; nothing when the file cannot be read as a QuickTime /
/// MPEG-4 movie or tells none.
std::optional<double> duration(const std::filesystem::path& movie);

struct ExportError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Writes `source` to `destination` (replacing a file there) in `container`: the first video track as H.264
/// scaled to fit `frame` (never enlarged, even dimensions, the rotation applied), the first audio track, when
/// there is one, as AAC, and the movie's index at the front of the file. A source that does not decode
/// cleanly (a truncated or damaged file) fails rather than being shortened, and so does a copy that comes out
/// shorter than the source's index says (a file cut at a packet boundary). Throws ExportError with FFmpeg's
/// error text on failure, after removing whatever part of `destination` was written; std::system_error when
/// ffmpeg cannot be started.
void exportMovie(const std::filesystem::path& source, const std::filesystem::path& destination,
                 Container container, FrameSize frame);

} // namespace VideoExport
} // namespace tidlow
