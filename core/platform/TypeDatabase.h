#pragma once
#include <bitset>
#include <optional>
#include <string>
#include <string_view>

namespace tidlow {

/// Our table of file-name extensions and the types they conform to, standing in for the system's
/// uniform type database. Every type in it conforms to generic data.
class TypeDatabase {
public:
    enum class Conformance {
        image, movie, video, audio, pdf, text, compositeContent, spreadsheet, presentation, archive,
        jpeg, heic, png, gif, webp, tiff, mpeg4Movie, quickTimeMovie, m4vMovie,
        count
    };

    struct Type {
        std::string identifier;  ///< a reverse-DNS style name, e.g. "public.jpeg"
        std::bitset<static_cast<size_t>(Conformance::count)> conformances;
        bool conformsTo(Conformance c) const { return conformances.test(static_cast<size_t>(c)); }
    };

    /// The type of an extension (without the dot, any letter case), or nothing when the table does not know it
    /// (also for an empty extension).
    static std::optional<Type> typeForExtension(std::string_view extension);
};

} // namespace tidlow
