/*
 * Maps each media kind to its case name, its interface label and whether it can be compressed, and
 * maps back from a case name or a file-name extension. Extensions go through the platform type
 * database, whose conformance tests are tried in a fixed order so that the first match decides.
 */
#include "MediaKind.h"

#include "platform/TypeDatabase.h"

namespace tidlow {

std::string_view rawValue(MediaKind kind) {
    switch (kind) {
    case MediaKind::image: return "image";
    case MediaKind::video: return "video";
    case MediaKind::audio: return "audio";
    case MediaKind::document: return "document";
    case MediaKind::other: return "other";
    }
    // Reached only for a value outside the five cases, such as one made by a cast, because the
    // switch names every case.
    return "other";
}

std::optional<MediaKind> mediaKindFromRawValue(std::string_view text) {
    // A linear search over the five kinds with an exact comparison, so "Image" or "image " matches
    // none.
    for (MediaKind kind : allMediaKinds)
        if (rawValue(kind) == text) return kind;
    return std::nullopt;
}

MediaKind mediaKindFromPathExtension(std::string_view extension) {
    using T = TypeDatabase::Conformance;
    const auto type = TypeDatabase::typeForExtension(extension);
    if (!type) return MediaKind::other;
    // Tested first, so a type that conforms to image and also to a later group is an image.
    if (type->conformsTo(T::image)) return MediaKind::image;
    if (type->conformsTo(T::movie) || type->conformsTo(T::video)) return MediaKind::video;
    if (type->conformsTo(T::audio)) return MediaKind::audio;
    if (type->conformsTo(T::pdf) || type->conformsTo(T::text) || type->conformsTo(T::compositeContent))
        return MediaKind::document;
    // Spreadsheets, presentations and archives are counted as documents as well, so they join that
    // group and not Other.
    if (type->conformsTo(T::spreadsheet) || type->conformsTo(T::presentation)) return MediaKind::document;
    if (type->conformsTo(T::archive)) return MediaKind::document;
    return MediaKind::other;
}

std::string_view label(MediaKind kind) {
    switch (kind) {
    case MediaKind::image: return "Photos";
    case MediaKind::video: return "Videos";
    case MediaKind::audio: return "Voice & audio";
    case MediaKind::document: return "Documents";
    case MediaKind::other: return "Other";
    }
    // Reached only for a value outside the five cases, like the fallback in rawValue.
    return "Other";
}

bool isCompressible(MediaKind kind) { return kind == MediaKind::image || kind == MediaKind::video; }

} // namespace tidlow
