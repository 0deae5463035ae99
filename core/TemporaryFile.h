#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace tidlow {

/// A hidden temporary file of ours, ".tidlow-<UUID><suffix>", made beside the file it is to become (so that
/// it can take that file's place by a rename). While its maker works on it the file is locked (flock); a
/// temporary that nobody holds locked was left by a run that died, and `removeIfAbandoned` may remove it.
/// Writers that open it again by its path (an encoder) write into the same, locked file, as long as they
/// truncate it rather than replace it.
class TemporaryFile {
public:
    /// Creates a fresh empty temporary in `folder` and locks it. Throws std::system_error on failure.
    TemporaryFile(const std::filesystem::path& folder, std::string_view suffix);
    /// Removes the file, unless it was released, and lets go of the lock.
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// The open, locked file, for writing into it.
    int descriptor() const { return fd_; }
    /// The file has become something that stays (renamed into place): it is no longer removed.
    void release() { released_ = true; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool released_ = false;
};

/// Whether the name is one `TemporaryFile` gives: ".tidlow-", an upper-case UUID, then nothing or a "."
/// and a suffix.
bool isTemporaryFileName(std::string_view name);

/// Removes the temporary at `path` (a regular file with a `TemporaryFile` name) when no running program
/// holds it. Returns whether it was removed. Never waits and never throws.
bool removeIfAbandoned(const std::filesystem::path& path);

} // namespace tidlow
