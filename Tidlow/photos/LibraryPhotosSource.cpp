// The listing of the library's WhatsApp items, and what every other operation of the source builds on.
#include "photos/LibraryPhotosSource.h"

#include <algorithm>

#include <QString>

#include "Log.h"
#include "photos/PhotosSourceError.h"
#include "photos/PhotosSourceSteps.h"
#include "platform/Background.h"

namespace tidlow {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Only a whole title equal to WhatsApp in any letter case counts, so "whatsapp" matches but
// "WhatsApp Images" does not; an album without a title never matches.
bool isWhatsAppTitle(const std::optional<std::string>& title) {
    return title && QString::fromStdString(*title).compare(QStringLiteral("WhatsApp"), Qt::CaseInsensitive) == 0;
}

PhotoLibrary::Authorization askForAccess(std::shared_ptr<PhotoLibrary> library) {
    return library->requestAuthorization();
}

/// The WhatsApp items: first everything in the albums titled WhatsApp, album by album, then every other asset
/// of the library whose main resource has a WhatsApp name; every asset at most once.
std::vector<PhotoItem> collectWhatsAppItems(std::shared_ptr<PhotoLibrary> library) {
    // The library may list more than the filter asks for, so album titles and file names are
    // checked again below.
    LibraryListing listing = library->list(
        {[](const std::string& title) { return isWhatsAppTitle(title); }, &LibraryPhotosSource::hasWhatsAppName});
    // The listing holds every asset once, so an asset is told by its position; each item takes its asset's
    // texts over, as the listing is not used again.
    std::vector<bool> taken(listing.assets.size());
    std::vector<PhotoItem> items;
    items.reserve(listing.assets.size());
    // An asset is marked taken before its strings are moved out, so a later visit to the same
    // position returns before reading emptied fields. An asset turned away here, for having no
    // resource or no WhatsApp name, is not taken and may be tried again.
    const auto add = [&](size_t position, bool requireWhatsAppName) {
        if (taken[position]) return;
        PhotoAsset& asset = listing.assets[position];
        std::optional<AssetResource> main = LibraryPhotosSource::mainResource(asset);
        if (!main) return;
        if (requireWhatsAppName && !LibraryPhotosSource::hasWhatsAppName(main->originalFilename)) return;
        taken[position] = true;
        // A date list shorter than the assets, or an unknown date, gives the distant past.
        const bool dated = position < listing.creationDates.size() && listing.creationDates[position];
        items.push_back(PhotoItem{std::move(asset.localIdentifier), std::move(main->originalFilename),
                                  main->fileSize.value_or(0),
                                  asset.mediaType == AssetMediaType::video ? MediaKind::video : MediaKind::image,
                                  dated ? *listing.creationDates[position] : Date::distantPast(),
                                  std::move(asset.resources)});
    };
    // Album members come first, in album order. Listed albums with other titles are skipped.
    for (const LibraryListing::Album& album : listing.albums) {
        if (!isWhatsAppTitle(album.album.localizedTitle)) continue;
        for (const size_t member : album.members) add(member, false);
    }
    // This pass keeps only assets not already taken whose main resource has a WhatsApp name.
    for (size_t position = 0; position < listing.assets.size(); ++position) add(position, true);
    photosLogger().info("found {} WhatsApp items in Pictures", items.size());
    return items;
}

} // namespace

// Built once, on the first call, and shared by every later caller.
const Logger& photosLogger() {
    static const Logger log("photos");
    return log;
}

// Fetches the asset again by its identifier, so a gone asset gives nothing.
std::optional<AssetResource> mainResourceOf(const PhotoLibrary& library, const std::string& localIdentifier) {
    const std::vector<PhotoAsset> found = library.assets({localIdentifier});
    if (found.empty()) return std::nullopt;
    return LibraryPhotosSource::mainResource(found.front());
}

// Rebuilds the asset as the scan saw it. An item with no resources gets one resource made from its
// identifier, kind, name and size. Because of that, callers can rely on it having a main resource.
PhotoAsset listedAsset(const PhotoItem& item) {
    PhotoAsset asset;
    asset.localIdentifier = item.localIdentifier;
    asset.mediaType = item.kind == MediaKind::video ? AssetMediaType::video : AssetMediaType::image;
    asset.resources = item.resources;
    if (asset.resources.empty())
        asset.resources.push_back({item.localIdentifier,
                                   item.kind == MediaKind::video ? ResourceType::video : ResourceType::photo,
                                   item.filename, item.size, std::nullopt});
    asset.isLivePhoto = std::any_of(asset.resources.begin(), asset.resources.end(),
                                    [](const AssetResource& resource) { return resource.type == ResourceType::pairedVideo; });
    return asset;
}

// The current size, counted as 0 when unreported, must equal the scanned size. The modification
// time is compared only when the scan recorded one. For example, a scanned size of 1200 with no
// time matches any current main resource of 1200 bytes.
bool isAsListed(const PhotoAsset& now, const PhotoItem& item) {
    const std::optional<AssetResource> main = LibraryPhotosSource::mainResource(now);
    const std::optional<AssetResource> listed = LibraryPhotosSource::mainResource(listedAsset(item));
    if (!main || main->fileSize.value_or(0) != item.size) return false;
    return !listed->contentModified || main->contentModified == listed->contentModified;
}

LibraryPhotosSource::LibraryPhotosSource(std::shared_ptr<PhotoLibrary> library)
    : library_(std::move(library)), previews_(std::make_shared<const PreviewFolder>()) {}

LibraryPhotosSource::~LibraryPhotosSource() = default;

// Worked through "IMG-12345678-WA0.jpg": the prefix is at 0–2, "-" at 3, digits at 4–11, "-WA" at
// 12–14 and a digit at 15. The prefix test is case-sensitive. The length check comes before
// indexing, so shorter names are turned away.
bool LibraryPhotosSource::hasWhatsAppName(std::string_view name) {
    static constexpr std::string_view prefixes[] = {"IMG", "VID", "AUD", "PTT", "STK"};
    bool prefixed = false;
    for (const std::string_view prefix : prefixes) prefixed = prefixed || name.substr(0, 3) == prefix;
    if (!prefixed || name.size() < 16 || name[3] != '-') return false;
    for (size_t i = 4; i < 12; ++i)
        if (!isDigit(name[i])) return false;
    return name.substr(12, 3) == "-WA" && isDigit(name[15]);
}

std::optional<AssetResource> LibraryPhotosSource::mainResource(const PhotoAsset& asset) {
    for (const AssetResource& resource : asset.resources)
        if (resource.type == ResourceType::photo || resource.type == ResourceType::video) return resource;
    if (asset.resources.empty()) return std::nullopt;
    return asset.resources.front();
}

// Limited access is accepted as well as full access.
QCoro::Task<> LibraryPhotosSource::authorize() {
    const PhotoLibrary::Authorization status =
        co_await runInBackground(TaskPriority::userInitiated, &askForAccess, library_);
    if (status != PhotoLibrary::Authorization::authorized && status != PhotoLibrary::Authorization::limited)
        throw PhotosSourceError::denied();
}

// A refused authorization throws before any listing starts.
QCoro::Task<std::vector<PhotoItem>> LibraryPhotosSource::scan() {
    co_await authorize();
    co_return co_await runInBackground(TaskPriority::userInitiated, &collectWhatsAppItems, library_);
}

} // namespace tidlow
