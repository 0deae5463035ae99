#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "PhotoPrint.h"

namespace tidlow {

/// The remembered feature prints, as the prints file ("prints.plist") keeps them: a binary property list whose
/// root dictionary maps each cache key to a print (see PhotoPrint::encode).
namespace StoredPrints {

using Map = std::map<std::string, PhotoPrint>;

/// The file's bytes. A key that is not valid UTF-8 (a file name in another encoding) cannot be written as a
/// property-list text and is left out: its photo is printed again in a later launch.
std::string encode(const Map& prints);

/// Reads the file's bytes; nothing when they are not a binary property list, the root is not a dictionary,
/// or any entry is not a print (a key missing or of another type, at any level).
std::optional<Map> decode(std::string_view bytes);

} // namespace StoredPrints
} // namespace tidlow
