#pragma once
#include <compare>
#include <filesystem>
#include <ostream>
#include <string>

namespace tidlow {

/// A file's location held as its plain path text, for values kept by the hundred thousand (scanned items).
/// A std::filesystem::path also keeps each of its components parsed on the heap, about 400 bytes a file more,
/// which a scan of a million files cannot afford; the parsed form is made only when it is asked for.
/// Converts implicitly to std::filesystem::path, so it goes wherever a path is taken.
class FileLocation {
public:
    FileLocation() = default;
    FileLocation(std::string path) : path_(std::move(path)) {}
    FileLocation(const char* path) : path_(path) {}
    FileLocation(const std::filesystem::path& path) : path_(path.native()) {}

    operator std::filesystem::path() const { return path_; }
    std::filesystem::path path() const { return path_; }

    const std::string& string() const { return path_; }
    const std::string& native() const { return path_; }
    const char* c_str() const { return path_.c_str(); }

    std::filesystem::path filename() const { return path().filename(); }
    std::filesystem::path extension() const { return path().extension(); }
    std::filesystem::path parent_path() const { return path().parent_path(); }
    std::filesystem::path lexically_relative(const std::filesystem::path& base) const {
        return path().lexically_relative(base);
    }

    auto operator<=>(const FileLocation&) const = default;
    bool operator==(const FileLocation&) const = default;
    friend bool operator==(const FileLocation& a, const std::filesystem::path& b) { return a.path_ == b.native(); }

private:
    std::string path_;
};

inline std::ostream& operator<<(std::ostream& out, const FileLocation& location) { return out << location.string(); }

} // namespace tidlow
