#include "desktop/FileThumbnailRenderer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include <poppler-qt6.h>

#include "Log.h"
#include "MediaKind.h"
#include "desktop/QtPicture.h"
#include "platform/ImageIO.h"
#include "platform/Picture.h"
#include "platform/TypeDatabase.h"
#include "platform/VideoFrame.h"

namespace tidlow {

namespace {

std::string extensionOf(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return extension;
}

std::optional<QImage> renderPhoto(const std::filesystem::path& file, int pixelSide) {
    return toQImage(ImageIO::squareThumbnail(file, pixelSide));
}

std::optional<QImage> renderVideo(const std::filesystem::path& file, int pixelSide) {
    // Fits the frame into twice the square, so that its shorter side still covers the square for frames up
    // to 2:1, portrait phone videos included.
    return toQImage(VideoFrame::thumbnail(file, 2 * pixelSide));
}

// The renderer's complaints about damaged documents ("May not be a PDF file") go to the log at debug level,
// not to the terminal once for every such file.
void logRendererMessage(const QString& message, const QVariant&) {
    Logger("thumbnails").debug("PDF renderer: {}", message.toStdString());
}

std::optional<QImage> renderDocument(const std::filesystem::path& file, int pixelSide) {
    static std::once_flag routed;
    std::call_once(routed, [] { Poppler::setDebugErrorFunction(&logRendererMessage, QVariant()); });
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(QString::fromStdString(file.string()));
    if (!document || document->isLocked() || document->numPages() < 1) return std::nullopt;
    std::unique_ptr<Poppler::Page> page = document->page(0);
    if (!page) return std::nullopt;
    const QSizeF points = page->pageSizeF();
    const double shorter = std::min(points.width(), points.height());
    if (shorter <= 0) return std::nullopt;
    // Resolution at which the page's shorter side covers the square; a page in points is 1/72 inch.
    const double dpi = std::clamp(72.0 * pixelSide / shorter, 1.0, 600.0);
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    QImage image = page->renderToImage(dpi, dpi);
    if (image.isNull()) return std::nullopt;
    return image;
}

bool isPdf(const std::string& extension) {
    const auto type = TypeDatabase::typeForExtension(extension);
    return type && type->conformsTo(TypeDatabase::Conformance::pdf);
}

} // namespace

std::optional<QImage> FileThumbnailRenderer::render(const std::filesystem::path& file, int pixelSide) const {
    if (pixelSide < 1) return std::nullopt;
    const std::string extension = extensionOf(file);
    switch (mediaKindFromPathExtension(extension)) {
    case MediaKind::image:
        return renderPhoto(file, pixelSide);
    case MediaKind::video:
        return renderVideo(file, pixelSide);
    case MediaKind::document:
        if (isPdf(extension)) return renderDocument(file, pixelSide);
        return std::nullopt;
    case MediaKind::audio:
    case MediaKind::other:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tidlow
