#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tidlow::test {

/// A photo drawn with libvips, saved in the format of the file's extension (jpg/jpeg, png, heic; any case):
/// the left half dark and the right half bright as stored, with mild noise so that encoders have work to do.
/// JPEG and HEIC are saved at a high quality, so that a re-encoding at 0.7 comes out clearly smaller.
struct PhotoSpec {
    int width;
    int height;
    int orientation = 1;  ///< written as an EXIF orientation tag when not 1
    bool alpha = false;   ///< PNG only: the right half is half transparent
};
void drawPhoto(const std::filesystem::path& file, const PhotoSpec& spec);

/// A movie made with FFmpeg's test sources (testsrc picture, sine tone), losslessly encoded so that it is
/// large, in the container `format` ("mp4", "mov", "ipod" for m4v).
struct MovieSpec {
    int width = 640;
    int height = 360;
    double seconds = 1;
    bool video = true;
    bool audio = true;
    std::string format = "mp4";
    bool indexAtFront = false;  ///< FFmpeg puts the index at the end unless asked
};
void makeMovie(const std::filesystem::path& file, const MovieSpec& spec);

struct StreamInfo {
    std::string type;   ///< "video", "audio", ...
    std::string codec;  ///< "h264", "aac", ...
    int width = 0;
    int height = 0;
};
/// The streams of a movie as ffprobe reports them; empty when it cannot be read.
std::vector<StreamInfo> probeStreams(const std::filesystem::path& file);

/// The four-letter types of the top-level boxes of an MPEG-4 / QuickTime file, in file order.
std::vector<std::string> topLevelBoxes(const std::filesystem::path& file);
/// The major brand of the file's "ftyp" box ("isom", "qt  ", "M4V ", ...), when it has one.
std::optional<std::string> majorBrand(const std::filesystem::path& file);

/// The file's bytes.
std::string readBytes(const std::filesystem::path& file);

} // namespace tidlow::test
