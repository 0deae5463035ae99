#pragma once
#include <filesystem>
#include <string>

namespace tidlow {

/// Moves and copies that never replace anything at the destination and never leave a half-written file
/// under the destination's name. Every operation throws std::system_error carrying the system's error
/// (EEXIST when something is already at the destination, ENOENT when the source is gone).
namespace FileTransfer {

/// Renames `from` to `to`, failing with EEXIST when anything (even a dangling symbolic link) is at `to`.
/// Both must be on one file system (EXDEV otherwise).
void renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

/// Moves `from` to `to` without replacing anything there. Within one file system this is a rename; across
/// file systems a regular file or a symbolic link is copied to a hidden temporary name beside `to` (content,
/// permissions, owner where allowed, modification time), flushed, renamed to `to`, and only then removed at
/// `from`. Other kinds of file cannot cross file systems (EXDEV).
void moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

/// The same for names inside open folders (AT_FDCWD for a path): each name is looked up in the folder that
/// was checked, never through a path that may lead elsewhere by now.
void renameWithoutReplacing(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName);
void moveWithoutReplacing(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName);

/// Copies the content of the regular file at `from` to `to`, keeping its permissions and modification time:
/// first to a hidden temporary name in `to`'s folder, flushed, then renamed to `to` without replacing
/// anything. The temporary is removed on failure. A symbolic link at `from` is not followed (ELOOP), and a
/// FIFO or device is never waited on nor read (EINVAL).
void copyWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

/// The same for a file the caller has opened for reading (and checked to be the file it means), read from
/// its start.
void copyWithoutReplacing(int from, const std::filesystem::path& to);

} // namespace FileTransfer

} // namespace tidlow
