#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tidlow {

/// The kind of a media file. The order of the cases is the order of `allMediaKinds`.
enum class MediaKind { image, video, audio, document, other };

inline constexpr std::array<MediaKind, 5> allMediaKinds{MediaKind::image, MediaKind::video, MediaKind::audio,
                                                       MediaKind::document, MediaKind::other};

/// The case name ("image", "video", ...).
std::string_view rawValue(MediaKind kind);
/// Exactly one of the five case names, case-sensitively; nothing otherwise.
std::optional<MediaKind> mediaKindFromRawValue(std::string_view text);
/// The kind of a file-name extension (without the dot, any letter case); `other` when unknown or empty.
MediaKind mediaKindFromPathExtension(std::string_view extension);
/// Plural label for the interface ("Photos", "Videos", ...).
std::string_view label(MediaKind kind);
/// Only photos and videos can be compressed.
bool isCompressible(MediaKind kind);

} // namespace tidlow
