#pragma once
#include <filesystem>
#include <string>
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

/// Removes the folder and everything in it, restoring the owner's bits of its folders first so that
/// unlistable ones go too. Errors are ignored.
void removeFolderTree(const std::filesystem::path& folder);

/// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

/// Whether anything is at `path`, a dangling symbolic link included.
bool somethingAt(const std::filesystem::path& path);

/// Sets the modification time of a file, in seconds since 1970 (fraction allowed).
void setModified(const std::filesystem::path& path, double unixSeconds);

} // namespace tidlow::test
