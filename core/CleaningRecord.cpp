/*
 * Checks whether a history record's trashed or compressed file can be put back, and converts its
 * action to and from the case name stored in the history file. `canPutBack` combines the record's
 * own state with checks on the file system. `actionFromRawValue` reverses `rawValue` by trying
 * each case in turn.
 */
#include "CleaningRecord.h"

#include <array>

#include <sys/stat.h>

#include "platform/Trash.h"

namespace tidlow {
namespace {

// Every action in declaration order. `actionFromRawValue` searches only this list, so a new case
// must be added here as well as to `rawValue`, or it never parses back.
constexpr std::array allActions{CleaningRecord::Action::trashed, CleaningRecord::Action::compressed,
                                CleaningRecord::Action::removedFromPhotos,
                                CleaningRecord::Action::compressedInPhotos, CleaningRecord::Action::saved};

bool somethingAt(const std::string& path) {
    struct stat info {};
    // `lstat` does not follow symbolic links, so a dangling link at the original place still
    // counts as something and blocks putting back.
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

CleaningRecord::CleaningRecord(Action action, std::string name, std::string place, int64_t bytes,
                               std::optional<std::string> originalPath, std::optional<std::string> trashPath,
                               Date date, Uuid id)
    : id(id), date(date), action(action), name(std::move(name)), place(std::move(place)), bytes(bytes),
      originalPath(std::move(originalPath)), trashPath(std::move(trashPath)) {}

bool CleaningRecord::canPutBack() const {
    if (putBack) return false;
    if (action != Action::trashed && action != Action::compressed) return false;
    if (!originalPath || !trashPath) return false;
    // Still the entry trashed from there: after the Trash was emptied its name may belong to another file.
    if (!isTrashEntryOf(*trashPath, *originalPath)) return false;
    // A compressed file's original place holds its smaller replacement, which goes to the Trash first.
    if (action == Action::trashed && somethingAt(*originalPath)) return false;
    return true;
}

std::string_view CleaningRecord::rawValue(Action action) {
    switch (action) {
    case Action::trashed: return "trashed";
    case Action::compressed: return "compressed";
    case Action::removedFromPhotos: return "removedFromPhotos";
    case Action::compressedInPhotos: return "compressedInPhotos";
    case Action::saved: return "saved";
    }
    // Reached only by a value outside the five cases, which then reads as trashed.
    return "trashed";
}

// For example "saved" gives `Action::saved`, while "Saved" or " saved" give nothing.
std::optional<CleaningRecord::Action> CleaningRecord::actionFromRawValue(std::string_view text) {
    for (Action action : allActions)
        if (rawValue(action) == text) return action;
    return std::nullopt;
}

} // namespace tidlow
