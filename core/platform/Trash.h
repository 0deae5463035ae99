#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace tidlow {

/// The desktop Trash as the freedesktop.org Trash specification lays it out, so that file managers show
/// and restore what we trash.
///
/// A file on the file system of the home trash ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash) goes
/// there. A file on another file system goes to that volume's trash: $topdir/.Trash/$uid when $topdir/.Trash
/// is a real folder (not a symbolic link) with the sticky bit, otherwise $topdir/.Trash-$uid (created with
/// mode 0700, used only when it is a real folder of ours). When neither can be used, the file is copied
/// into the home trash and then removed, never showing a half-written file there.
///
/// Each trashed file gets a name of its own in the trash's files/ folder and an info/NAME.trashinfo
/// ("[Trash Info]", Path= the percent-encoded absolute original path, DeletionDate= local time). A name
/// already in the Trash gets a number ("photo.2.jpg"); a name too long for its .trashinfo is shortened in the
/// Trash (the full original path stays in Path=). Nothing in the Trash is ever replaced.
///
/// Throws std::system_error with the system's error (ENOENT for a file that no longer exists) and then
/// leaves the file where it was. Returns the file's location in the Trash.
std::filesystem::path moveToTrash(const std::filesystem::path& path);

/// The same for the file `name` in the open folder `folderFd`, whose path `path` is what the .trashinfo
/// records: the file is moved out of that folder itself (renameat), never through a path looked up again.
std::filesystem::path moveToTrash(int folderFd, const std::string& name, const std::filesystem::path& path);

/// Moves a trashed file from `trashPath` back to `originalPath` and removes its .trashinfo. Never replaces
/// anything at `originalPath` (std::system_error with EEXIST then); the folder of `originalPath` must
/// exist. Throws std::system_error with the system's error; the file then stays in the Trash.
void restoreFromTrash(const std::filesystem::path& trashPath, const std::filesystem::path& originalPath);

/// The same, back to `name` in the open folder `folderFd`.
void restoreFromTrash(const std::filesystem::path& trashPath, int folderFd, const std::string& name);

/// Whether `trashPath` is an entry of a Trash (in its files/ folder) whose .trashinfo names `originalPath` as
/// where it came from. An emptied Trash may have given the same name to a later file: that one is not the
/// file trashed from `originalPath` and must never be moved there. Relative Path= lines of a volume's trash
/// are read against the volume's top folder.
bool isTrashEntryOf(const std::filesystem::path& trashPath, const std::filesystem::path& originalPath);

/// The home trash folder ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash), whether or not it exists.
std::filesystem::path homeTrashFolder();

/// Whether a folder of this name holds a volume's trash: ".Trash-$uid" (any user's), the shared ".Trash"
/// (whose $uid folders are the users' trashes), or ".Trashes", the trash a Mac keeps on a drive.
bool isVolumeTrashName(std::string_view folderName);

} // namespace tidlow
