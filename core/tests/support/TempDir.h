#pragma once
#include <filesystem>
#include <string_view>

namespace tidlow::test {

/// A fresh folder under the system's temporary folder, removed with everything in it when the object dies
/// (write bits are restored first, so tests may leave unlistable folders behind).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rest) const { return path_ / rest; }

    /// Writes a file (making its folders) and returns its path.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes) const;

private:
    std::filesystem::path path_;
};

/// Sets the modification time of a file, in seconds since 1970 (fraction allowed).
void setModified(const std::filesystem::path& path, double unixSeconds);

} // namespace tidlow::test
