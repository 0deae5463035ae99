#include "CleaningHistory.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "AtomicFile.h"
#include "Log.h"
#include "Utf8.h"
#include "platform/FileTransfer.h"
#include "platform/Trash.h"

namespace tidlow {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Texts in the file. JSON holds only UTF-8, but a Linux file name (and so a path, a name or a chat folder) can
// be any bytes. A text that is valid UTF-8 is written as it is. Any other text is written under its key with
// each ill-formed byte replaced by U+FFFD (so every reader still finds a string there), and its exact bytes,
// as lower-case hexadecimal digits, under the same key followed by "Bytes" ("originalPathBytes"); our
// reader takes the bytes from there.
constexpr const char* bytesSuffix = "Bytes";

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0F]);
    }
    return out;
}

std::optional<std::string> bytesOfHex(const std::string& hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi << 4 | lo));
    }
    return out;
}

void putText(OrderedJson& object, const std::string& key, const std::string& text) {
    if (isValidUtf8(text)) {
        object[key] = text;
    } else {
        object[key] = makeValidUtf8(text);
        object[key + bytesSuffix] = hexOf(text);
    }
}

std::string encodeRecord(const CleaningRecord& record) {
    OrderedJson object = OrderedJson::object();
    object["id"] = record.id.string();
    object["date"] = record.date.referenceSeconds();
    object["action"] = CleaningRecord::rawValue(record.action);
    putText(object, "name", record.name);
    putText(object, "place", record.place);
    object["bytes"] = record.bytes;
    if (record.originalPath) putText(object, "originalPath", *record.originalPath);
    if (record.trashPath) putText(object, "trashPath", *record.trashPath);
    object["putBack"] = record.putBack;
    return object.dump();
}

/// Fills `out` with the JSON array of the records whose texts these are. Reusing one buffer spares the
/// page faults of a fresh multi-megabyte string on every save.
void joinArray(const std::vector<std::string>& texts, std::string& out) {
    size_t size = 2;
    for (const std::string& text : texts) size += text.size() + 1;
    out.clear();
    out.reserve(size);
    out.push_back('[');
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out.push_back(',');
        out += texts[i];
    }
    out.push_back(']');
}

/// Thrown inside `decode` for a record that does not have the required shape.
struct Undecodable {};

const Json* member(const Json& object, const std::string& key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string textOf(const Json& object, const std::string& key, const Json& value) {
    if (!value.is_string()) throw Undecodable{};
    if (const Json* exact = member(object, key + bytesSuffix)) {
        if (!exact->is_string()) throw Undecodable{};
        auto bytes = bytesOfHex(exact->get_ref<const std::string&>());
        if (!bytes) throw Undecodable{};
        return std::move(*bytes);
    }
    return value.get<std::string>();
}

std::string requiredText(const Json& object, const std::string& key) {
    const Json* value = member(object, key);
    if (!value) throw Undecodable{};
    return textOf(object, key, *value);
}

std::optional<std::string> optionalText(const Json& object, const std::string& key) {
    const Json* value = member(object, key);
    if (!value || value->is_null()) return std::nullopt;
    return textOf(object, key, *value);
}

/// The value of an integer field. Like the platform's decoder, it takes a number written with a fraction part
/// or an exponent when its value is whole ("1234.0", "1.234e3"); a real fraction, or a value outside the signed
/// 64-bit range, is not an integer.
std::optional<int64_t> wholeNumber(const Json& value) {
    if (value.is_number_unsigned()) {
        const uint64_t number = value.get<uint64_t>();
        if (number > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 is the first whole double above the range; -2^63 is still inside it.
        constexpr double limit = 9223372036854775808.0;
        if (std::trunc(number) != number || number < -limit || number >= limit) return std::nullopt;
        return static_cast<int64_t>(number);
    }
    return std::nullopt;
}

CleaningRecord decodeRecord(const Json& object) {
    if (!object.is_object()) throw Undecodable{};
    const Json* id = member(object, "id");
    const Json* date = member(object, "date");
    const Json* action = member(object, "action");
    const Json* bytes = member(object, "bytes");
    const Json* putBack = member(object, "putBack");
    if (!id || !id->is_string() || !date || !date->is_number() || !action || !action->is_string() || !bytes ||
        !putBack || !putBack->is_boolean())
        throw Undecodable{};
    const auto uuid = Uuid::fromString(id->get_ref<const std::string&>());
    const auto kind = CleaningRecord::actionFromRawValue(action->get_ref<const std::string&>());
    const auto byteCount = wholeNumber(*bytes);
    if (!uuid || !kind || !byteCount) throw Undecodable{};
    CleaningRecord record(*kind, requiredText(object, "name"), requiredText(object, "place"), *byteCount,
                          optionalText(object, "originalPath"), optionalText(object, "trashPath"),
                          Date::fromReference(date->get<double>()), *uuid);
    record.putBack = putBack->get<bool>();
    return record;
}

/// Deeper than this inside a record is no history written by anyone: such a file is damaged.
constexpr int deepestNesting = 32;

/// The records of a history file, or nothing when it is not a well-formed history. Each record is decoded as
/// soon as the parser has read it and its JSON is dropped, so memory stays in proportion to the text rather
/// than to a whole document tree (several times the text); the first thing out of shape ends the reading.
std::optional<std::vector<CleaningRecord>> decode(const std::string& text) {
    std::vector<CleaningRecord> records;
    bool sawArray = false;
    const Json::parser_callback_t takeRecord = [&](int depth, Json::parse_event_t event, Json& parsed) -> bool {
        using Event = Json::parse_event_t;
        if (depth > deepestNesting) throw Undecodable{};
        if (depth == 0) {
            // The top level: only an array is a history.
            if (event == Event::array_start) sawArray = true;
            else if (event != Event::array_end) throw Undecodable{};
            return true;
        }
        if (depth == 1) {
            if (event == Event::object_start) return true;
            if (event == Event::object_end) {
                records.push_back(decodeRecord(parsed));
                return false;  // decoded: the parser need not keep it
            }
            throw Undecodable{};  // an element of the array that is not an object
        }
        return true;
    };
    try {
        const Json array = Json::parse(text, takeRecord, false);
        if (!sawArray || !array.is_array()) return std::nullopt;
    } catch (const Undecodable&) {
        return std::nullopt;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    return records;
}

/// The whole file and its stamp; nothing with errno set when it cannot be read. Opened as the scanner opens
/// files: a FIFO put in its place is not waited on, and anything but a regular file is unreadable.
std::optional<std::string> readWholeFile(const fs::path& path, std::optional<HistoryFileStamp>& stamp) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return std::nullopt;
    }
    if (info.st_size > CleaningHistory::largestFile) {
        // No real history grows this large: reading it would only hold memory and time for a damaged file.
        ::close(fd);
        errno = EFBIG;
        return std::nullopt;
    }
    stamp = HistoryFileStamp::of(info);
    std::string content;
    content.reserve(static_cast<size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            errno = error;
            return std::nullopt;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return content;
}

std::optional<HistoryFileStamp> stampAt(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return HistoryFileStamp::of(info);
}

/// What comes after the history file's name in the name of a file of records kept for the next start.
constexpr const char* keptSuffix = ".pending-";

/// Holds the advisory lock that every store, in any process, takes around reading the history file and
/// writing it back, so that no two of them write over each other's records. It waits for another holder
/// only a bounded time (`CleaningHistory::lockWait`, and never past `waitsEnd`, the steady clock's ticks at
/// which a program that is ending stops waiting): a program that keeps the lock must not stop this one.
/// Without a lock file (a folder that cannot be written) the store goes on unlocked; its save then fails
/// anyway.
class HistoryFileLock {
public:
    HistoryFileLock(const fs::path& historyFile, const std::atomic<int64_t>& waitsEnd) {
        std::error_code ignored;
        if (historyFile.has_parent_path()) fs::create_directories(historyFile.parent_path(), ignored);
        const fs::path path = historyFile.string() + ".lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
        if (fd_ < 0) return;
        using Clock = std::chrono::steady_clock;
        const auto giveUp = Clock::now() + CleaningHistory::lockWait;
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
            if (errno != EWOULDBLOCK && errno != EINTR) return;  // a file system without locks: go on unlocked
            // Read on every turn: the program may start ending while this waits.
            const auto now = Clock::now();
            if (now >= giveUp || now.time_since_epoch().count() >= waitsEnd.load()) {
                heldElsewhere_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~HistoryFileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    HistoryFileLock(const HistoryFileLock&) = delete;
    HistoryFileLock& operator=(const HistoryFileLock&) = delete;

    /// Another program still held the lock when the wait ran out.
    bool heldElsewhere() const { return heldElsewhere_; }

private:
    int fd_ = -1;
    bool heldElsewhere_ = false;
};

std::string localTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

} // namespace

CleaningHistory::PutBackError CleaningHistory::PutBackError::moveFailed(std::string systemDescription) {
    return PutBackError(Kind::moveFailed, std::move(systemDescription));
}

CleaningHistory::PutBackError CleaningHistory::PutBackError::notPossible() { return PutBackError(Kind::notPossible, {}); }

const char* CleaningHistory::PutBackError::what() const noexcept {
    return kind_ == Kind::notPossible ? "notPossible" : description_.c_str();
}

CleaningHistory::CleaningHistory(fs::path fileURL) : fileURL_(std::move(fileURL)) {}

HistoryFileStamp HistoryFileStamp::of(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), static_cast<int64_t>(info.st_size),
            static_cast<int64_t>(info.st_mtim.tv_sec), static_cast<int64_t>(info.st_mtim.tv_nsec)};
}

std::vector<CleaningRecord>& CleaningHistory::loadLocked() {
    if (cached_) return *cached_;
    const auto content = readWholeFile(fileURL_, stamp_);
    const bool missing = !content && errno == ENOENT;
    auto records = content ? decode(*content) : std::nullopt;
    undecodedFileExists_ = !records && !missing;
    cached_ = records ? std::move(*records) : std::vector<CleaningRecord>{};
    takeInKeptFilesLocked();
    return *cached_;
}

bool CleaningHistory::hasUnsaved() const {
    std::lock_guard guard(unsavedLock_);
    return !unsaved_.empty();
}

bool CleaningHistory::isUnsaved(const Uuid& id) const {
    std::lock_guard guard(unsavedLock_);
    return std::any_of(unsaved_.begin(), unsaved_.end(), [&](const CleaningRecord& r) { return r.id == id; });
}

void CleaningHistory::takeInKeptFilesLocked() {
    const fs::path folder = fileURL_.has_parent_path() ? fileURL_.parent_path() : fs::path(".");
    const std::string prefix = fileURL_.filename().string() + keptSuffix;
    std::vector<fs::path> kept;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().rfind(prefix, 0) == 0) kept.push_back(it->path());
    std::sort(kept.begin(), kept.end());

    std::set<Uuid> known;
    for (const CleaningRecord& record : *cached_) known.insert(record.id);
    bool added = false;
    for (const fs::path& path : kept) {
        std::optional<HistoryFileStamp> ignored;
        const auto content = readWholeFile(path, ignored);
        if (!content) continue;
        std::optional<std::vector<CleaningRecord>> records = decode(*content);
        if (!records) {
            Logger("history").error("could not read the history records kept in {}", path.filename().string());
            continue;
        }
        // A record already in the history reached it after all (written as the program that kept it ended).
        bool addsSomething = false;
        for (CleaningRecord& record : *records) {
            if (!known.insert(record.id).second) continue;
            {
                std::lock_guard guard(unsavedLock_);
                unsaved_.push_back(record);
            }
            cached_->push_back(std::move(record));
            addsSomething = true;
        }
        if (addsSomething) keptFilesTakenIn_.push_back(path);
        else fs::remove(path, error);
        added = added || addsSomething;
    }
    if (!added) return;
    std::stable_sort(cached_->begin(), cached_->end(),
                     [](const CleaningRecord& a, const CleaningRecord& b) { return a.date > b.date; });
    if (cached_->size() > limit) cached_->erase(cached_->begin() + static_cast<std::ptrdiff_t>(limit), cached_->end());
    encoded_.clear();
}

void CleaningHistory::takeInOtherWritersLocked() {
    loadLocked();
    const std::optional<HistoryFileStamp> now = stampAt(fileURL_);
    if (!now || now == stamp_) return;  // unchanged since this store read or wrote it (or gone: nothing to take)
    std::optional<HistoryFileStamp> stamp;
    const auto content = readWholeFile(fileURL_, stamp);
    if (!content) return;
    std::optional<std::vector<CleaningRecord>> theirs = decode(*content);
    stamp_ = stamp;
    if (!theirs) {
        undecodedFileExists_ = true;  // kept aside by the next save, as at the first reading
        return;
    }
    // The file is the truth now; what this store changed and could not save yet is laid over it.
    std::vector<CleaningRecord> merged = std::move(*theirs);
    std::map<Uuid, size_t> indexOf;
    for (size_t i = 0; i < merged.size(); ++i) indexOf.emplace(merged[i].id, i);
    for (const CleaningRecord& mine : *cached_) {
        if (const auto found = indexOf.find(mine.id); found != indexOf.end()) {
            merged[found->second].putBack = merged[found->second].putBack || mine.putBack;
        } else if (isUnsaved(mine.id)) {
            merged.push_back(mine);
        }
        // Else another writer removed it (cleared the history, or dropped it past the limit).
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const CleaningRecord& a, const CleaningRecord& b) { return a.date > b.date; });
    if (merged.size() > limit) merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(limit), merged.end());
    cached_ = std::move(merged);
    encoded_.clear();
}

void CleaningHistory::moveUndecodedFileAside() {
    const std::string stem = fileURL_.string() + ".broken-" + localTimeStamp();
    for (int number = 1;; ++number) {
        const fs::path aside = number == 1 ? fs::path(stem) : fs::path(stem + "-" + std::to_string(number));
        try {
            FileTransfer::renameWithoutReplacing(fileURL_, aside);
            Logger("history").info("kept the unreadable history file as {}", aside.filename().string());
            return;
        } catch (const std::system_error& e) {
            if (e.code().value() == ENOENT) return;  // gone meanwhile: nothing to keep
            if (e.code().value() != EEXIST) throw;
        }
    }
}

void CleaningHistory::saveLocked() {
    try {
        if (encoded_.size() != cached_->size()) {
            encoded_.clear();
            encoded_.reserve(cached_->size());
            for (const CleaningRecord& record : *cached_) encoded_.push_back(encodeRecord(record));
        }
        if (fileURL_.has_parent_path()) fs::create_directories(fileURL_.parent_path());
        if (undecodedFileExists_) {
            moveUndecodedFileAside();
            undecodedFileExists_ = false;
        }
        joinArray(encoded_, fileText_);
        writeFileAtomically(fileURL_, fileText_);
        stamp_ = stampAt(fileURL_);
        {
            std::lock_guard guard(unsavedLock_);
            unsaved_.clear();
        }
        // Their records are in the file now (or were cleared from it).
        std::error_code ignored;
        for (const fs::path& kept : keptFilesTakenIn_) fs::remove(kept, ignored);
        keptFilesTakenIn_.clear();
    } catch (const std::exception& e) {
        Logger("history").error("could not save history: {}", e.what());
    }
}

std::vector<CleaningRecord> CleaningHistory::records() {
    std::lock_guard guard(lock_);
    // A file replaced by rename is read whole or not at all: no need for the file lock to read it.
    takeInOtherWritersLocked();
    return *cached_;
}

void CleaningHistory::add(std::vector<CleaningRecord> batch) {
    if (batch.empty()) return;
    std::stable_sort(batch.begin(), batch.end(),
                     [](const CleaningRecord& a, const CleaningRecord& b) { return a.date > b.date; });
    if (batch.size() > limit) batch.erase(batch.begin() + static_cast<std::ptrdiff_t>(limit), batch.end());
    std::lock_guard guard(lock_);
    {
        // Unsaved from now on, before the wait for the file's lock: a program ending meanwhile keeps them.
        std::lock_guard unsavedGuard(unsavedLock_);
        unsaved_.insert(unsaved_.end(), batch.begin(), batch.end());
    }
    const HistoryFileLock fileLock(fileURL_, lockWaitsEnd_);
    takeInOtherWritersLocked();
    std::vector<CleaningRecord>& current = *cached_;
    const bool encodedInStep = encoded_.size() == current.size();
    const size_t kept = std::min(current.size(), limit - batch.size());
    current.erase(current.begin() + static_cast<std::ptrdiff_t>(kept), current.end());
    current.insert(current.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    if (encodedInStep) {
        encoded_.erase(encoded_.begin() + static_cast<std::ptrdiff_t>(kept), encoded_.end());
        std::vector<std::string> texts;
        texts.reserve(batch.size());
        for (size_t i = 0; i < batch.size(); ++i) texts.push_back(encodeRecord(current[i]));
        encoded_.insert(encoded_.begin(), std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
    }
    if (fileLock.heldElsewhere()) {
        // Writing now could undo the other program's change. The records stay in memory as unsaved, and the
        // next change that gets the lock writes them with its own.
        Logger("history").error("could not save history: another program keeps it locked; the records are "
                                "kept and written with the next change");
        return;
    }
    saveLocked();
}

bool CleaningHistory::saveUnsaved() {
    std::lock_guard guard(lock_);
    loadLocked();  // takes in the records kept by a program that ended
    if (!hasUnsaved()) return true;
    const HistoryFileLock fileLock(fileURL_, lockWaitsEnd_);
    if (fileLock.heldElsewhere()) return false;
    takeInOtherWritersLocked();
    saveLocked();
    return !hasUnsaved();
}

void CleaningHistory::endLockWaitsBy(std::chrono::steady_clock::time_point deadline) {
    lockWaitsEnd_ = deadline.time_since_epoch().count();
}

std::vector<CleaningRecord> CleaningHistory::unsavedRecords() const {
    std::lock_guard guard(unsavedLock_);
    return unsaved_;
}

std::optional<fs::path> CleaningHistory::keepForNextStart(const std::vector<CleaningRecord>& records) const {
    if (records.empty()) return std::nullopt;
    // A name of its own for each: a file kept earlier and not yet taken in stays as it is.
    const fs::path kept = fileURL_.string() + keptSuffix + Uuid::random().string();
    try {
        std::vector<std::string> texts;
        texts.reserve(records.size());
        for (const CleaningRecord& record : records) texts.push_back(encodeRecord(record));
        std::string text;
        joinArray(texts, text);
        if (fileURL_.has_parent_path()) fs::create_directories(fileURL_.parent_path());
        writeFileAtomically(kept, text);
    } catch (const std::exception& e) {
        Logger("history").error("could not keep the unsaved history records: {}", e.what());
        return std::nullopt;
    }
    Logger("history").info("kept {} unsaved history records in {} for the next start", records.size(),
                           kept.filename().string());
    return kept;
}

void CleaningHistory::putBack(const Uuid& id) {
    std::lock_guard guard(lock_);
    const HistoryFileLock fileLock(fileURL_, lockWaitsEnd_);
    // Another program may be putting the same file back: nothing moves unless this store holds the lock.
    if (fileLock.heldElsewhere()) throw PutBackError::moveFailed(std::generic_category().message(EWOULDBLOCK));
    // Another program may have put the file back already: its mark must be seen before anything moves.
    takeInOtherWritersLocked();
    std::vector<CleaningRecord>& list = *cached_;
    const auto record = std::find_if(list.begin(), list.end(), [&](const CleaningRecord& r) { return r.id == id; });
    if (record == list.end() || !record->canPutBack()) throw PutBackError::notPossible();
    const fs::path original = *record->originalPath;
    const fs::path inTrash = *record->trashPath;
    std::optional<fs::path> replacementInTrash;
    try {
        if (record->action == CleaningRecord::Action::compressed) {
            struct stat info {};
            if (::lstat(original.c_str(), &info) == 0) replacementInTrash = moveToTrash(original);
        }
        if (original.has_parent_path()) fs::create_directories(original.parent_path());
        restoreFromTrash(inTrash, original);
    } catch (const std::system_error& e) {
        // The place must not stay empty: the compressed copy that left it comes back.
        if (replacementInTrash) {
            try {
                restoreFromTrash(*replacementInTrash, original);
            } catch (const std::system_error& undo) {
                Logger("history").error("could not bring the compressed copy back from the Trash: {}",
                                        undo.code().message());
            }
        }
        throw PutBackError::moveFailed(e.code().message());
    }
    record->putBack = true;
    const auto index = static_cast<size_t>(record - list.begin());
    if (encoded_.size() == list.size()) encoded_[index] = encodeRecord(*record);
    saveLocked();
}

void CleaningHistory::clear() {
    std::lock_guard guard(lock_);
    // Clearing drops every record, another program's too: after the bounded wait it writes even without the
    // lock.
    const HistoryFileLock fileLock(fileURL_, lockWaitsEnd_);
    loadLocked();  // so that the records kept by a program that ended go too, with their files
    cached_ = std::vector<CleaningRecord>{};
    {
        std::lock_guard unsavedGuard(unsavedLock_);
        unsaved_.clear();
    }
    encoded_.clear();
    saveLocked();
}

} // namespace tidlow
