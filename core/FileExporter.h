#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidlow {

/// Saves copies of files into a folder that the user picked, one sub-folder per chat, never overwriting
/// anything and never leaving a half-written file under a copy's name.
namespace FileExporter {

/// One copy to make.
struct Job {
    std::filesystem::path source;
    /// The sub-folder to copy into (made safe by `safeName`); absent: straight into the chosen folder.
    std::optional<std::string> folder;

    bool operator==(const Job&) const = default;
};

struct Result {
    int64_t copied = 0;
    int64_t bytes = 0;                   ///< sum of the sizes of the copies made
    std::vector<std::string> failures;  ///< "NAME: system description", one per job that failed

    bool operator==(const Result&) const = default;
};

/// Copies each job's source into `to` (or its sub-folder, made when missing), under the first free name
/// (`uniqueURL`) for its name made valid on any drive (`safeFileName`), keeping permissions and modification
/// time. Only a regular file is copied: a source that became a link, a FIFO or a device is a failure, never
/// waited on and never read. Logs "copied N files, M failed" (category
/// "export"). A copy whose size cannot be read afterwards counts with 0 bytes. Blocks; never throws.
Result copy(const std::vector<Job>& jobs, const std::filesystem::path& to);

/// A name usable as one folder name on any drive, FAT and exFAT included: "/" and ":" become "-", white
/// space, line breaks and "." are trimmed from both ends, every other character that such a drive refuses
/// (control characters, NUL among them, and \ * ? " < > |) becomes "-", then the first 120 user-perceived
/// characters are kept (fewer when that many would not fit the 255 bytes of a file name) and white space and
/// dots at the end of the cut are trimmed. "Chat" when nothing is left. Bytes that are not UTF-8 are kept.
std::string safeName(std::string_view name);

/// The file name under which a copy is saved, valid on FAT and exFAT drives too: the characters they refuse
/// become "-" as in `safeName`, and white space and dots at the end are trimmed. "File" when nothing is left.
std::string safeFileName(std::string_view name);

/// `folder`/`name` when nothing exists there, else the first free "base N.ext" (or "name N" without an
/// extension) for N = 2, 3, ..., its base shortened (at a character boundary) where the numbered name would
/// pass the 255 bytes of a file name. Something created there afterwards makes the later copy fail, not
/// replace.
std::filesystem::path uniqueURL(const std::string& name, const std::filesystem::path& folder);

/// The same name, for the open folder `folderFd`: looked up in that folder, never through a path.
std::string uniqueName(const std::string& name, int folderFd);

} // namespace FileExporter

} // namespace tidlow
