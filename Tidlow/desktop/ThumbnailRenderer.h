#pragma once
#include <filesystem>
#include <optional>

#include <QImage>

namespace tidlow {

/// Makes small pictures of files. Abstract so that tests can watch where and how often pictures are made;
/// the real one is `FileThumbnailRenderer`.
class ThumbnailRenderer {
public:
    virtual ~ThumbnailRenderer() = default;
    /// A picture of the file that covers a square of `pixelSide` pixels (it may be larger on one side, never
    /// much larger than needed); nothing when the file cannot be rendered. Safe to call from any thread at
    /// once; slow (reads and decodes the file), so never called on the main thread.
    virtual std::optional<QImage> render(const std::filesystem::path& file, int pixelSide) const = 0;
};

} // namespace tidlow
