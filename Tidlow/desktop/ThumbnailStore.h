#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QCache>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

namespace tidlow {

class PhotosSource;
class ThumbnailRenderer;

/// The pictures of the result rows, made on demand and kept in memory for the whole process. Belongs to the
/// main thread; the pictures themselves are made on background threads.
///
/// Only pictures that were made are kept: a file that cannot be rendered is tried again at its next request.
/// A picture is found again by its key alone, so a file replaced under the same path keeps its old picture
/// until the cache lets it go.
class ThumbnailStore {
public:
    /// The most pictures kept at once; the least recently used go first.
    static constexpr int capacity = 2000;

    /// The one store, made on first use with the real renderer.
    static ThumbnailStore& shared();

    explicit ThumbnailStore(std::shared_ptr<const ThumbnailRenderer> renderer);

    /// The key of a file's picture: its path, "#", and the side in points as the shortest decimal text that
    /// keeps a fractional part ("/a/b.jpg#40.0").
    static QString fileKey(const std::filesystem::path& file, double side);
    /// The key of a library item's picture: "photo:", its local identifier, "#", and the side as above.
    static QString photoKey(const std::string& localIdentifier, double side);
    /// The side as the keys write it: 40 -> "40.0", 40.5 -> "40.5".
    static std::string sideText(double side);

    /// The picture kept under `key`, without making one.
    std::optional<QImage> cached(const QString& key) const;

    /// The file's picture for a square of `side` points at the primary screen's scale (2 without a screen):
    /// the kept one, or one made now on a background thread and kept. Nothing when the file cannot be
    /// rendered (nothing is kept then). A request that has begun runs to its end, and its picture is kept,
    /// even when nobody waits for it any more.
    QCoro::Task<std::optional<QImage>> loadFile(std::filesystem::path file, double side);
    /// The library item's picture from `source`, asked for at twice `side` and made a Qt image on a background
    /// thread, kept like a file's.
    QCoro::Task<std::optional<QImage>> loadPhoto(std::string localIdentifier, double side, PhotosSource& source);

    /// The scale of the primary screen's pixels; 2 when there is no screen.
    static double screenScale();

    /// Replaces the renderer (tests watch how pictures are made); keeps the pictures made so far.
    void setRenderer(std::shared_ptr<const ThumbnailRenderer> renderer);
    /// Forgets every picture (tests start from a cold store).
    void clear();
    /// How many pictures are kept.
    int count() const { return cache_.count(); }

private:
    void keep(const QString& key, const QImage& image);

    std::shared_ptr<const ThumbnailRenderer> renderer_;
    QCache<QString, QImage> cache_{capacity};
};

} // namespace tidlow
