#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "AtomicFile.h"
#include "PhotoPrint.h"

namespace tidlow {

/// The remembered feature prints, as the prints file ("prints.plist") keeps them: a binary property list whose
/// root dictionary maps each cache key to a print (see PhotoPrint::encode).
namespace StoredPrints {

using Map = std::map<std::string, PhotoPrint>;

/// Hands the file's bytes to `sink` piece by piece, so that a large file (100,000 prints of 768 numbers run to
/// a gigabyte) is never held in memory whole. The numbers of a vector are not shared with equal numbers
/// elsewhere, which the format allows. A key that is not valid UTF-8 (a file name in another encoding) cannot
/// be written as a property-list text and is left out: its photo is printed again in a later launch.
void encode(const Map& prints, const ByteSink& sink);
/// The same bytes, as one text.
std::string encode(const Map& prints);

/// Reads the file's bytes; nothing when they are not a binary property list, the root is not a dictionary,
/// or any entry is not a print (a key missing or of another type, at any level).
std::optional<Map> decode(std::string_view bytes);

/// The prints of the file at `path`, as `decode` reads the file's bytes; nothing when it cannot be read or
/// changes while it is read. A file laid out as `encode` writes it is decoded as it is read, in blocks, without
/// a copy of the whole file in memory; any other file is read whole and decoded.
std::optional<Map> read(const std::filesystem::path& path);
/// The first way `read` tries: the prints of a file laid out exactly as `encode` writes it, decoded as it is
/// read; nothing when the file is laid out in any other way (or holds a key twice) or cannot be read.
std::optional<Map> readAsLaidOut(const std::filesystem::path& path);

} // namespace StoredPrints
} // namespace tidlow
