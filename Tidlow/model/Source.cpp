/*
 * Implements `Source` as a tagged value, where the kind decides which payload counts: `location_`
 * for `mac`, `folder_` for `folder`, neither for `photos`. The unused payloads hold
 * `WhatsAppLocation::whatsApp` or an empty path, and the accessors, `id`, the label and equality
 * all ignore them. The hash joins the kind's number with the id.
 */
#include "Source.h"

#include "MediaItem.h"

namespace tidlow {

std::filesystem::path plainFolder(const std::filesystem::path& folder) { return plainPath(folder); }

Source Source::folder(const std::filesystem::path& folder) {
    // The location is unused for a folder source.
    return Source(Kind::folder, WhatsAppLocation::whatsApp, plainFolder(folder));
}

std::optional<WhatsAppLocation> Source::location() const {
    if (kind_ != Kind::mac) return std::nullopt;
    return location_;
}

std::optional<std::filesystem::path> Source::folder() const {
    if (kind_ != Kind::folder) return std::nullopt;
    return folder_;
}

std::string Source::id() const {
    switch (kind_) {
    case Kind::mac: return std::string(rawValue(location_));
    case Kind::photos: return "photos";
    case Kind::folder: return folder_.string();
    }
    // Reached only for a value outside the three kinds.
    return {};
}

std::string Source::displayLabel() const {
    switch (kind_) {
    case Kind::mac: return std::string(displayName(location_));
    case Kind::photos: return "WhatsApp in Pictures";
    case Kind::folder: {
        const std::string name = folder_.filename().string();
        // A root such as "/" has an empty last component, so the whole path is shown.
        return name.empty() ? folder_.string() : name;
    }
    }
    return {};
}

bool Source::operator==(const Source& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
    case Kind::mac: return location_ == other.location_;
    case Kind::photos: return true;
    case Kind::folder: return folder_ == other.folder_;
    }
    return false;
}

} // namespace tidlow

size_t std::hash<tidlow::Source>::operator()(const tidlow::Source& source) const noexcept {
    // The kind prefix separates a folder named "photos" ("2:photos") from the Photos source
    // ("1:photos").
    return std::hash<std::string>{}(std::to_string(static_cast<int>(source.kind())) + ":" + source.id());
}
