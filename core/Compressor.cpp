#include "Compressor.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Log.h"
#include "MediaScanner.h"
#include "TemporaryFile.h"
#include "platform/FileTransfer.h"
#include "platform/ImageIO.h"
#include "platform/Trash.h"
#include "platform/TypeDatabase.h"
#include "platform/VideoExport.h"

namespace tidlow {
namespace {

namespace fs = std::filesystem;

const Logger logger("compress");

const std::string notCompressible = "Not a photo or video";
const std::string tooLittleSaved = "Already as small as it gets";
const std::string changedSinceScan = "Changed since the scan";
const std::string animatedPicture = "Can't compress animated pictures";
const std::string hasOtherNames = "Also saved under another name";

/// The text after the last "." of the file's name, as written ("" for none).
std::string extensionAsWritten(const fs::path& file) {
    const std::string extension = file.extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c); });
    return text;
}

// The platform's sized export presets fit the movie into a frame; the names are the platform's, so that
// settings written on either side mean the same.
struct VideoPreset {
    const char* name;
    VideoExport::FrameSize frame;
};
const VideoPreset videoPresets[] = {
    {"AVAssetExportPreset1280x720", {1280, 720}},
};

std::optional<VideoExport::FrameSize> frameOfPreset(const std::string& name) {
    for (const auto& preset : videoPresets)
        if (name == preset.name) return preset.frame;
    return std::nullopt;
}

/// Whether the file has more than one name (hard links): replacing it under one name would leave the old
/// content under the others, so the copy would take space and free none.
bool hasMoreThanOneName(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_nlink > 1; }

/// Gives the copy the original's group (where the user may) and permission bits, so that everyone who could
/// read the original can read its replacement. Throws std::system_error when the bits cannot be set.
void takeAccessOf(const struct stat& original, int copy) {
    if (::fchown(copy, static_cast<uid_t>(-1), original.st_gid) != 0) {
        // Not a group of the user's: the copy keeps the user's own group.
    }
    if (::fchmod(copy, original.st_mode & 07777) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot set the permissions of the copy");
}

/// The new file's size, or nothing when it cannot be read or is not a regular file.
std::optional<int64_t> sizeOf(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<int64_t>(info.st_size);
}

void setModificationDate(const fs::path& file, Date date) {
    const double seconds = date.unixSeconds();
    const double whole = std::floor(seconds);
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(whole);
    times[1].tv_nsec = std::clamp(static_cast<long>(std::llround((seconds - whole) * 1e9)), 0L, 999'999'999L);
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);  // a failure leaves the new date: nothing else to do
}

} // namespace

CompressionOutcome Compressor::compressInPlace(const MediaItem& item) const {
    return compressInPlace(item, [this](MediaKind kind, const fs::path& from, const fs::path& to) {
        compress(kind, from, to);
    });
}

CompressionOutcome Compressor::compressInPlace(const MediaItem& item, const CompressStep& compressStep) const {
    if (!isCompressible(item.kind)) return CompressionOutcome::skipped(notCompressible);
    struct stat original {};
    if (::lstat(item.url.c_str(), &original) == 0 && hasMoreThanOneName(original))
        return CompressionOutcome::skipped(hasOtherNames);

    // Removed when the operation ends, whatever happens, unless it became the replaced file; locked meanwhile,
    // so that only copies left by a run that died are ever swept away.
    const std::string extension = extensionAsWritten(item.url);
    TemporaryFile temporary(item.url.parent_path(), extension.empty() ? "" : "." + extension);
    try {
        compressStep(item.kind, item.url, temporary.path());
    } catch (const CompressionError& error) {
        if (error.kind() == CompressionError::Kind::animated) return CompressionOutcome::skipped(animatedPicture);
        if (error.kind() != CompressionError::Kind::unsupportedFormat) throw;
        return CompressionOutcome::skipped("Can't compress ." + error.text() + " files");
    }

    // Compared in floating point: with the standard tenth, a copy of exactly 90 % of the original replaces it.
    const auto newSize = sizeOf(temporary.path());
    if (!newSize || *newSize <= 0 ||
        (1.0 - settings_.minimumSaving) * static_cast<double>(item.size) < static_cast<double>(*newSize))
        return CompressionOutcome::skipped(tooLittleSaved);

    // Encoding a video takes long: content written meanwhile must not go to the Trash as the "original" of a
    // copy made from older content.
    if (!MediaScanner::isInPlace(item) || ::lstat(item.url.c_str(), &original) != 0)
        return CompressionOutcome::skipped(changedSinceScan);
    if (hasMoreThanOneName(original)) return CompressionOutcome::skipped(hasOtherNames);
    takeAccessOf(original, temporary.descriptor());

    // The original goes first, so that a failure here leaves it untouched; then the copy takes its place.
    const fs::path placeInTrash = moveToTrash(item.url);
    try {
        FileTransfer::renameWithoutReplacing(temporary.path(), item.url);
    } catch (...) {
        try {
            restoreFromTrash(placeInTrash, item.url);
        } catch (...) {
            // The original stays in the Trash, where the user can still find it.
        }
        throw;
    }
    temporary.release();

    setModificationDate(item.url, item.modified);
    const int64_t bytesSaved = item.size - *newSize;
    logger.info("compressed {} saved {} bytes", privately(item.url.filename().string()), bytesSaved);
    return CompressionOutcome::replaced(bytesSaved, placeInTrash);
}

void Compressor::compress(MediaKind kind, const fs::path& from, const fs::path& to) const {
    switch (kind) {
    case MediaKind::image: return compressImage(from, to);
    case MediaKind::video: return compressVideo(from, to);
    default: throw CompressionError::unsupportedFormat(extensionAsWritten(from));
    }
}

void Compressor::compressImage(const fs::path& from, const fs::path& to) const {
    using C = TypeDatabase::Conformance;
    const std::string extension = lowercased(extensionAsWritten(from));
    const auto type = TypeDatabase::typeForExtension(extension);
    std::optional<ImageIO::Format> format;
    if (type && type->conformsTo(C::jpeg)) format = ImageIO::Format::jpeg;
    else if (type && type->conformsTo(C::heic)) format = ImageIO::Format::heic;
    else if (type && type->conformsTo(C::png)) format = ImageIO::Format::png;
    if (!format) throw CompressionError::unsupportedFormat(extension);

    // Decided by the content, whatever the name says: an animation named .jpg would become one still frame.
    const auto properties = ImageIO::properties(from);
    if (!properties) throw CompressionError::unreadable(from);
    if (properties->frameCount > 1) throw CompressionError::animated(from);
    // A damaged photo is unreadable rather than a clean-looking copy with its lower part grey.
    const auto picture = ImageIO::thumbnail(from, settings_.imageMaxPixels, ImageIO::Decoding::faithful);
    if (!picture) throw CompressionError::unreadable(from);

    try {
        ImageIO::write(*picture, to, *format, settings_.imageQuality);
    } catch (const ImageIO::WriteError&) {
        std::error_code ignored;
        fs::remove(to, ignored);
        throw CompressionError::exportFailed("image encoder failed");
    }
}

void Compressor::compressVideo(const fs::path& from, const fs::path& to) const {
    const std::string extension = extensionAsWritten(from);
    const std::string lower = lowercased(extension);
    VideoExport::Container container;
    if (lower == "mp4") container = VideoExport::Container::mp4;
    else if (lower == "mov") container = VideoExport::Container::mov;
    else if (lower == "m4v") container = VideoExport::Container::m4v;
    else throw CompressionError::unsupportedFormat(extension);

    if (VideoExport::hasVideoTrack(from) != true) throw CompressionError::unreadable(from);

    const auto frame = frameOfPreset(settings_.videoPreset);
    if (!frame) throw CompressionError::exportFailed("no export session for " + settings_.videoPreset);

    // A regular file there is truncated by the exporter, which keeps a temporary's lock on it; anything else
    // (a link that would lead the writing elsewhere) goes first.
    struct stat existing {};
    if (::lstat(to.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        std::error_code ignored;
        fs::remove(to, ignored);
    }
    try {
        VideoExport::exportMovie(from, to, container, *frame);
    } catch (const VideoExport::ExportError& error) {
        throw CompressionError::exportFailed(error.what());
    }
}

} // namespace tidlow
