#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Date.h"
#include "Uuid.h"

namespace tidlow {

/// One entry of the cleaning history: one file (or Photos item, or batch of saved copies) and what was
/// done to it. Equal when all nine fields are equal.
struct CleaningRecord {
    /// What happened; written to the history file as the case name.
    enum class Action { trashed, compressed, removedFromPhotos, compressedInPhotos, saved };

    Uuid id;
    Date date;
    Action action = Action::trashed;
    std::string name;   ///< the file's or item's name as shown in the history
    std::string place;  ///< the chat, folder or "Photos" as shown in the history
    int64_t bytes = 0;  ///< the file's size, or the bytes saved by compression
    std::optional<std::string> originalPath;  ///< where the file lived
    std::optional<std::string> trashPath;     ///< the file (or the replaced original) in the Trash
    bool putBack = false;

    CleaningRecord(Action action, std::string name, std::string place, int64_t bytes,
                   std::optional<std::string> originalPath, std::optional<std::string> trashPath, Date date, Uuid id);

    /// True when the file can be put back now: not put back yet, trashed or compressed, both paths known,
    /// something in the Trash at `trashPath` whose .trashinfo names `originalPath` (`isTrashEntryOf`), and
    /// (for a trashed file) nothing at `originalPath`. Looks at the file system without following symbolic
    /// links.
    bool canPutBack() const;

    bool operator==(const CleaningRecord&) const = default;

    /// The case name ("trashed", ...).
    static std::string_view rawValue(Action action);
    /// Exactly one of the five case names, case-sensitively; nothing otherwise.
    static std::optional<Action> actionFromRawValue(std::string_view text);
};

} // namespace tidlow
