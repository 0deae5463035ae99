#pragma once
#include <filesystem>
#include <functional>

#include "CompressionError.h"
#include "CompressionOutcome.h"
#include "CompressionSettings.h"
#include "MediaItem.h"
#include "MediaKind.h"

namespace tidlow {

/// Makes photos and videos smaller: a photo re-encoded in its own format at most `imageMaxPixels` on its
/// longer side, a video exported with `videoPreset` into its own container. It holds nothing but its
/// settings, so one instance may serve any number of calls at once, from any thread. Every operation is
/// synchronous and blocks its thread while it encodes (the app runs it from a background task).
class Compressor {
public:
    explicit Compressor(CompressionSettings settings) : settings_(std::move(settings)) {}

    const CompressionSettings& settings() const { return settings_; }

    /// Replaces the item's file by a compressed copy when that saves at least `minimumSaving` of the item's
    /// scanned size; the original goes to the Trash and its place there is reported. Returns `skipped` with
    /// "Not a photo or video", "Can't compress .<ext> files", "Can't compress animated pictures", "Already as
    /// small as it gets", "Also saved under another name" for a file with other hard links (replacing it would
    /// free nothing) or, when the file is no longer the one scanned by the time it would go to the Trash,
    /// "Changed since the scan", and leaves the file untouched in those cases. The replacement has the
    /// original's permission bits, and its group where the user may set it. Throws a CompressionError other
    /// than `unsupportedFormat` and `animated`, or passes on std::system_error / std::filesystem::filesystem_error of the file operations and the Trash. The hidden
    /// temporary sibling ".tidlow-<UUID>.<ext>" never outlives the call (unless it became the replaced file).
    CompressionOutcome compressInPlace(const MediaItem& item) const;

    /// The step that writes the compressed copy of `from` into `to`; `compress` is the real one.
    using CompressStep = std::function<void(MediaKind kind, const std::filesystem::path& from,
                                            const std::filesystem::path& to)>;
    /// `compressInPlace` with another compress step, so that the replacement rules can be driven by a step
    /// that writes an exact number of bytes.
    CompressionOutcome compressInPlace(const MediaItem& item, const CompressStep& compressStep) const;

    /// `compressImage` for `image`, `compressVideo` for `video`; any other kind throws `unsupportedFormat`
    /// with the source's extension as written.
    void compress(MediaKind kind, const std::filesystem::path& from, const std::filesystem::path& to) const;

    /// Writes the photo at `from` to `to` (created or replaced) in the same format (JPEG, HEIC or PNG, by the
    /// extension), upright, its longer side at most `imageMaxPixels` (never enlarged), at `imageQuality`, with
    /// no metadata, its colours converted to sRGB from the file's colour profile. Throws `unsupportedFormat`
    /// (the lower-cased extension) for any other format, `animated` for a picture of more than one frame
    /// (decided by the content), `unreadable` when the file yields no picture or is truncated or damaged,
    /// `exportFailed("image encoder failed")` when writing fails (no partial file is left at `to` then).
    void compressImage(const std::filesystem::path& from, const std::filesystem::path& to) const;

    /// Writes the video at `from` to `to` (replacing a file there) in the same container (mp4, mov, m4v, by
    /// the extension): H.264 and AAC fitted by `videoPreset`, the index at the front. Throws
    /// `unsupportedFormat` (the extension as written) for any other container, `unreadable` when the file has
    /// no video track or cannot be read as a movie, `exportFailed` with "no export session for <preset>" for
    /// an unknown preset or with FFmpeg's error text when the export fails (no partial file is left at `to`
    /// then); std::system_error when ffmpeg or ffprobe cannot be started.
    void compressVideo(const std::filesystem::path& from, const std::filesystem::path& to) const;

private:
    CompressionSettings settings_;
};

} // namespace tidlow
