/*
 * Reads a photo's EXIF date taken and GPS place through libexiv2, writes them back into files
 * whose format exiv2 can rewrite, and copies a file's "user." extended attributes. Reading first
 * checks the open file's leading bytes, and only a recognised image reaches exiv2, which opens it
 * again by path. Reading and writing both run the one-time exiv2 setup first. Any exiv2 exception
 * becomes an empty result on reading or false on writing. Dates use the stored offset when one is
 * given, else local time, and are written back as local time with the local offset.
 */
#include "photos/PhotoMetadata.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <exiv2/exiv2.hpp>

#include "photos/PicturesFolder.h"

namespace tidlow::PhotoMetadata {
namespace {

// Called by both exifOf and writeExif before any exiv2 use; call_once makes concurrent first
// callers wait for the single setup.
void startExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize();  // not thread-safe on first use, so done once up front
        // Muted so that damaged metadata does not fill the program's output with exiv2 messages.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

std::optional<Date> parseExifDate(const std::string& text, const std::string& offset) {
    std::tm parts{};
    // All six numbers must scan; anything shorter gives nullopt.
    if (std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6)
        return std::nullopt;
    // Days past the month's end are not rejected: timegm and mktime roll them over, so 2023:02:30
    // becomes 2 March.
    if (parts.tm_year < 1 || parts.tm_mon < 1 || parts.tm_mon > 12 || parts.tm_mday < 1) return std::nullopt;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    int sign = 0, hours = 0, minutes = 0;
    char signChar = 0;
    // With "2023:06:01 12:00:00" and "+02:00", timegm reads the time as 12:00 UTC and subtracting
    // 7200 seconds gives 10:00 UTC.
    if (std::sscanf(offset.c_str(), "%c%2d:%2d", &signChar, &hours, &minutes) == 3 &&
        (signChar == '+' || signChar == '-')) {
        sign = signChar == '+' ? 1 : -1;
        const time_t utc = ::timegm(&parts);
        return Date::fromUnix(static_cast<double>(utc) - sign * (hours * 3600 + minutes * 60));
    }
    // -1 lets mktime decide whether daylight saving applies at that wall time.
    parts.tm_isdst = -1;
    const time_t local = std::mktime(&parts);
    if (local == static_cast<time_t>(-1)) return std::nullopt;
    return Date::fromUnix(static_cast<double>(local));
}

// Sums the three degree, minute and second values, so 48, 51, 24 gives 48.8567. A reference
// starting with `negative` makes the result negative.
std::optional<double> degrees(const Exiv2::ExifData& exif, const char* key, const char* refKey, char negative) {
    const auto value = exif.findKey(Exiv2::ExifKey(key));
    if (value == exif.end() || value->count() < 3) return std::nullopt;
    double result = value->toFloat(0) + value->toFloat(1) / 60.0 + value->toFloat(2) / 3600.0;
    if (!std::isfinite(result)) return std::nullopt;
    const auto ref = exif.findKey(Exiv2::ExifKey(refKey));
    if (ref != exif.end() && !ref->toString().empty() && ref->toString()[0] == negative) result = -result;
    return result;
}

// Only the magnitude is written, because the sign goes into the N/S or E/W reference tag. For
// 48.8567: whole 48, minutesAll 51.402, minutes 51, seconds 241200, giving "48/1 51/1
// 241200/10000".
std::string rationalDegrees(double value) {
    value = std::fabs(value);
    const int whole = static_cast<int>(value);
    const double minutesAll = (value - whole) * 60;
    const int minutes = static_cast<int>(minutesAll);
    const long seconds = std::lround((minutesAll - minutes) * 60 * 10000);
    return std::to_string(whole) + "/1 " + std::to_string(minutes) + "/1 " + std::to_string(seconds) + "/10000";
}

/// Whether the open file begins like a format that carries EXIF (JPEG, PNG, WebP, TIFF, HEIF): libexiv2 tries
/// every format it knows on anything else, seeking back and forth, which costs more than the whole walk.
bool mayHoldExif(int fd) {
    unsigned char head[12] = {};
    // pread at offset 0 leaves the descriptor's position unchanged. Files shorter than 12 bytes
    // count as holding no EXIF.
    if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
    const auto starts = [&](std::string_view bytes, size_t at = 0) {
        return std::memcmp(head + at, bytes.data(), bytes.size()) == 0;
    };
    // The TIFF signatures contain NUL bytes, so they are given an explicit length. "ftyp" at
    // offset 4 is the ISO media box header used by HEIF.
    return starts("\xFF\xD8\xFF") || starts("\x89PNG") || (starts("RIFF") && starts("WEBP", 8)) ||
           starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)) || starts("ftyp", 4);
}

// The date is stored in facts before the GPS tags are read, so an exception thrown there still
// returns the date.
Exif exifOf(const std::filesystem::path& file) {
    Exif facts;
    startExiv2();
    try {
        const auto image = Exiv2::ImageFactory::open(file.string());
        if (!image.get()) return facts;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        if (exif.empty()) return facts;
        const auto taken = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
        if (taken != exif.end()) {
            const auto offset = exif.findKey(Exiv2::ExifKey("Exif.Photo.OffsetTimeOriginal"));
            facts.taken = parseExifDate(taken->toString(), offset != exif.end() ? offset->toString() : "");
        }
        const auto latitude = degrees(exif, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", 'S');
        const auto longitude = degrees(exif, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", 'W');
        // A place is kept only when both coordinates are present; altitude is optional. A
        // reference value of 1 marks below sea level.
        if (latitude && longitude) {
            PhotoPlace place{*latitude, *longitude, std::nullopt};
            const auto altitude = exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSAltitude"));
            if (altitude != exif.end() && altitude->count() >= 1 && std::isfinite(altitude->toFloat(0))) {
                const auto ref = exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSAltitudeRef"));
                const bool below = ref != exif.end() && ref->toLong(0) == 1;
                place.altitude = below ? -altitude->toFloat(0) : altitude->toFloat(0);
            }
            facts.place = place;
        }
    } catch (const std::exception&) {
        // Not an image exiv2 reads, or damaged metadata: the file has no EXIF facts.
    }
    return facts;
}

} // namespace

Exif readExif(const std::filesystem::path& file) {
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO.
    const PicturesFolder::Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    return fd && mayHoldExif(fd.get()) ? exifOf(file) : Exif{};
}

// exiv2 cannot read from a descriptor, so it reads the file at the path that descriptor names.
Exif readExif(int fd) { return mayHoldExif(fd) ? exifOf(PicturesFolder::pathOf(fd)) : Exif{}; }

bool writeExif(const std::filesystem::path& file, const std::optional<Date>& taken,
               const std::optional<PhotoPlace>& place) {
    // With nothing to write, the file is not opened and the call succeeds.
    if (!taken && !place) return true;
    startExiv2();
    try {
        const auto image = Exiv2::ImageFactory::open(file.string());
        // These checks return false before any metadata is read or written.
        if (!image.get() || !(image->supportsMetadata(Exiv2::mdExif)) ||
            Exiv2::ImageFactory::checkMode(image->imageType(), Exiv2::mdExif) != Exiv2::amReadWrite)
            return false;
        image->readMetadata();
        // A copy of the existing tags, so every tag not set below is written back unchanged.
        Exiv2::ExifData exif = image->exifData();
        if (taken) {
            // Fractional seconds are dropped; the wall time is local.
            const time_t seconds = static_cast<time_t>(std::floor(taken->unixSeconds()));
            std::tm local{};
            ::localtime_r(&seconds, &local);
            char text[32];
            std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
            char offset[48];
            // tm_gmtoff is seconds east of UTC, so -16200 gives "-04:30" (16200/3600 = 4, 1800/60
            // = 30).
            const long east = local.tm_gmtoff;
            std::snprintf(offset, sizeof offset, "%c%02ld:%02ld", east < 0 ? '-' : '+', std::labs(east) / 3600,
                          (std::labs(east) % 3600) / 60);
            exif["Exif.Photo.DateTimeOriginal"] = std::string(text);
            exif["Exif.Photo.OffsetTimeOriginal"] = std::string(offset);
        }
        if (place) {
            exif["Exif.GPSInfo.GPSVersionID"] = "2 3 0 0";
            exif["Exif.GPSInfo.GPSLatitudeRef"] = place->latitude < 0 ? "S" : "N";
            Exiv2::URationalValue latitude;
            latitude.read(rationalDegrees(place->latitude));
            exif["Exif.GPSInfo.GPSLatitude"] = latitude;
            exif["Exif.GPSInfo.GPSLongitudeRef"] = place->longitude < 0 ? "W" : "E";
            Exiv2::URationalValue longitude;
            longitude.read(rationalDegrees(place->longitude));
            exif["Exif.GPSInfo.GPSLongitude"] = longitude;
            if (place->altitude) {
                // The reference is stored as a byte: 1 for below sea level, the same value exifOf
                // reads.
                Exiv2::Value::AutoPtr ref = Exiv2::Value::create(Exiv2::unsignedByte);
                ref->read(*place->altitude < 0 ? "1" : "0");
                exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSAltitudeRef"), ref.get());
                Exiv2::URationalValue altitude;
                // The altitude's magnitude is kept in hundredths of a metre: 35.678 m becomes
                // "3568/100".
                altitude.read(std::to_string(std::lround(std::fabs(*place->altitude) * 100)) + "/100");
                exif["Exif.GPSInfo.GPSAltitude"] = altitude;
            }
        }
        image->setExifData(exif);
        // Rewrites the file. Any exception thrown here or earlier makes the call return false.
        image->writeMetadata();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

FavoriteMark readMarks(int fd) {
    FavoriteMark marks;
    // Called with size 0 to learn the list's length. The list holds names separated by NUL bytes.
    const ssize_t length = ::flistxattr(fd, nullptr, 0);
    if (length <= 0) return marks;
    std::vector<char> names(static_cast<size_t>(length));
    const ssize_t got = ::flistxattr(fd, names.data(), names.size());
    // If the list grows between the two calls, the second call fails and the result stays empty.
    if (got <= 0) return marks;
    for (size_t at = 0; at < static_cast<size_t>(got);) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        // Only the "user." namespace is copied.
        if (name.rfind("user.", 0) != 0) continue;
        // Each value is fetched in the same size-then-read way. A value that fails is skipped, not
        // reported.
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) continue;
        std::string value(static_cast<size_t>(size), '\0');
        const ssize_t read = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (read < 0) continue;
        value.resize(static_cast<size_t>(read));
        marks.emplace(name, std::move(value));
    }
    return marks;
}

bool writeMarks(int fd, const FavoriteMark& marks) {
    bool all = true;
    for (const auto& [name, value] : marks) {
        // Names outside "user." are skipped and do not count as failures; an empty map returns
        // true.
        if (name.rfind("user.", 0) != 0) continue;
        // Flags 0 create or replace the attribute. A failure does not stop the loop; it only makes
        // the result false.
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) all = false;
    }
    return all;
}

} // namespace tidlow::PhotoMetadata
