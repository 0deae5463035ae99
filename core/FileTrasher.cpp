#include "FileTrasher.h"

#include <algorithm>
#include <system_error>

#include "Log.h"
#include "MediaScanner.h"
#include "platform/Trash.h"

namespace tidlow::FileTrasher {

namespace {

/// Whether the item may go as an extra copy: it is none, or one of the copies that stay is still there as
/// the scan saw it.
bool anotherCopyStays(const MediaItem& item, const CopiesKept& copiesKept) {
    const auto kept = copiesKept.find(item.id());
    if (kept == copiesKept.end()) return true;
    return std::any_of(kept->second.begin(), kept->second.end(), &MediaScanner::isInPlace);
}

} // namespace

Result trash(const std::vector<MediaItem>& items, const CopiesKept& copiesKept) {
    Result result;
    for (const MediaItem& item : items) {
        const std::string name = std::filesystem::path(item.id()).filename().string();
        if (!anotherCopyStays(item, copiesKept)) {
            result.changedSinceScan.push_back(name);
            continue;
        }
        if (!MediaScanner::isInPlace(item)) {
            // Gone files are failures, as the system reports them; a changed one is kept on purpose.
            std::error_code error;
            if (std::filesystem::symlink_status(item.url, error).type() != std::filesystem::file_type::not_found) {
                result.changedSinceScan.push_back(name);
                continue;
            }
        }
        try {
            const std::filesystem::path place = moveToTrash(item.url);
            result.trashedCount += 1;
            result.bytesFreed += item.size;
            result.inTrash[item.id()] = place;
        } catch (const std::system_error& e) {
            result.failures.push_back(name + ": " + e.code().message());
        }
    }
    Logger("trash").info("trashed {} files, {} failed", result.trashedCount, result.failures.size());
    return result;
}

} // namespace tidlow::FileTrasher
