#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CleaningRecord.h"
#include "Uuid.h"

struct stat;

namespace tidlow {

/// Which version of the history file a store last read or wrote: a file replaced by another writer has
/// another inode, size or modification time.
struct HistoryFileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t seconds = 0;
    int64_t nanoseconds = 0;

    static HistoryFileStamp of(const struct stat& info);
    bool operator==(const HistoryFileStamp&) const = default;
};

/// The persistent cleaning history: a list of records, newest first, kept in one JSON file, cached in
/// memory and guarded by one lock, so any thread may use it. The file is read by the first operation that
/// needs it, and every change rewrites it atomically. Another program (a second instance) may write the
/// same file: every change is made under an advisory lock on "<file>.lock" that all stores take, and a file
/// that changed since this store last read or wrote it is read again and merged first (its records and
/// put-back marks, plus this store's own that were never saved), so that no writer loses another's records.
/// The lock is waited for only `lockWait`: a program that keeps it delays this store's writes, never stops
/// them (the records wait in memory for the next change).
///
/// A program that ends while records still wait keeps them in a file of their own beside the history
/// ("history.json.pending-<UUID>", the same format, written atomically); the first reading of the next store
/// takes them in and the next save writes them, after which the file goes. Records are matched by id, so a
/// record that reached the history after all (the worker wrote it as the program ended) is not added again.
///
/// The file is a compact JSON array of objects with the keys "id" (upper-case UUID text), "date" (seconds
/// since 2001-01-01 UTC, with fraction), "action" (the action's case name), "name", "place", "bytes",
/// optional "originalPath" and "trashPath" (left out when absent) and "putBack". Unknown keys are ignored.
/// A text that is not valid UTF-8 (a Linux file name may be any bytes) is written under its key with
/// U+FFFD in place of each ill-formed byte, and exactly, as hexadecimal bytes, under the key + "Bytes"
/// ("originalPathBytes"), from which it is read back.
/// A file that is missing, unreadable, not such an array, or has a record that lacks a required key or holds
/// a value of the wrong kind reads as an empty history; such a file (when it exists) is renamed to
/// "history.json.broken-<local time>" before the next save writes a fresh one, so it is never lost.
class CleaningHistory {
public:
    /// At most this many records are kept; the oldest go first.
    static constexpr size_t limit = 20000;
    /// A history file larger than this is damaged: even `limit` records with long paths stay far below it.
    /// It is read as an empty history and kept aside like any undecodable file.
    static constexpr int64_t largestFile = int64_t(64) << 20;
    /// How long a change waits for another program's lock on the file. A change to the records that cannot
    /// get it in time is kept in memory and written by the next change; a put-back fails (moveFailed).
    static constexpr std::chrono::milliseconds lockWait{2000};

    /// Why a record could not be put back. It carries no user text; the caller words the message.
    class PutBackError : public std::exception {
    public:
        enum class Kind { moveFailed, notPossible };
        /// A file operation failed; `systemDescription` is the system's description of the failure.
        static PutBackError moveFailed(std::string systemDescription);
        /// No such record, or it cannot be put back (see `CleaningRecord::canPutBack`).
        static PutBackError notPossible();

        Kind kind() const { return kind_; }
        const std::string& systemDescription() const { return description_; }
        const char* what() const noexcept override;

    private:
        PutBackError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}
        Kind kind_;
        std::string description_;
    };

    /// A store over `fileURL`; nothing is read yet.
    explicit CleaningHistory(std::filesystem::path fileURL);
    CleaningHistory(const CleaningHistory&) = delete;
    CleaningHistory& operator=(const CleaningHistory&) = delete;

    const std::filesystem::path& fileURL() const { return fileURL_; }

    /// The records, newest first.
    std::vector<CleaningRecord> records();
    /// Puts the batch, sorted newest first (equal dates keep their order), ahead of the current records and
    /// keeps at most `limit`. An empty batch does nothing.
    void add(std::vector<CleaningRecord> batch);
    /// Writes the records that an earlier change kept in memory because another program held the lock, and
    /// those a program that ended before it could write them kept beside the history. True when nothing is
    /// left unsaved; false when the lock is still held (or the save failed).
    bool saveUnsaved();
    /// From now on no wait for another program's lock lasts past `deadline`, one under way included: the
    /// program is ending. A change that does not get the lock by then keeps its records unsaved.
    void endLockWaitsBy(std::chrono::steady_clock::time_point deadline);
    /// The records added but not written yet. Never waits for the store's lock, so it answers while a change
    /// waits for another program's.
    std::vector<CleaningRecord> unsavedRecords() const;
    /// Writes `records` atomically to a new file beside the history, for the next store over it to take in
    /// (see the class). Needs none of the locks; a failure is logged. The file, or nothing when it could not
    /// be written.
    std::optional<std::filesystem::path> keepForNextStart(const std::vector<CleaningRecord>& records) const;
    /// Moves the file of the record with this id back from the Trash (for a compressed file, its smaller
    /// replacement goes to the Trash first, and comes back when the original cannot) and marks the record.
    /// Throws PutBackError: notPossible when there is no such record or it cannot be put back, moveFailed
    /// when a file operation fails or another program keeps the file locked (the record then stays unmarked).
    void putBack(const Uuid& id);
    /// Empties the history (the file then holds an empty array).
    void clear();

private:
    std::vector<CleaningRecord>& loadLocked();
    /// Loads the cache, then takes in what another writer saved since this store last read or wrote the file.
    void takeInOtherWritersLocked();
    /// Writes the cache, which the caller has already changed (so it holds the new list even when writing
    /// fails); a failure is logged ("could not save history: ...", category "history"), never thrown.
    void saveLocked();
    void moveUndecodedFileAside();
    /// Lays the records of the files kept by programs that ended over the cache (those whose id it does not
    /// hold), as unsaved. A kept file that adds nothing goes at once; the others go with the next save.
    void takeInKeptFilesLocked();
    bool isUnsaved(const Uuid& id) const;
    bool hasUnsaved() const;

    const std::filesystem::path fileURL_;
    std::mutex lock_;
    std::optional<std::vector<CleaningRecord>> cached_;
    /// The JSON text of each cached record, in the same order, or empty: a save then encodes only the
    /// records that changed. Encoding all 20,000 records made up most of the time of an add.
    std::vector<std::string> encoded_;
    std::string fileText_;  ///< the buffer the file's text is joined in, kept between saves
    /// The file existed but could not be read or decoded: keep it before the first save replaces it.
    bool undecodedFileExists_ = false;
    /// The file as this store last read or wrote it.
    std::optional<HistoryFileStamp> stamp_;
    /// Records added since the last successful save: kept when another writer's file is taken in. Guarded by
    /// `unsavedLock_` alone, which is never held while waiting, so that a program ending can read them.
    mutable std::mutex unsavedLock_;
    std::vector<CleaningRecord> unsaved_;
    /// Kept files taken in whose records the next successful save writes; removed then.
    std::vector<std::filesystem::path> keptFilesTakenIn_;
    /// `steady_clock` ticks past which no lock wait goes on; the largest value until the program ends.
    std::atomic<int64_t> lockWaitsEnd_{std::numeric_limits<int64_t>::max()};
};

} // namespace tidlow
