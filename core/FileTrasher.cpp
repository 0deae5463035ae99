#include "FileTrasher.h"

#include <system_error>

#include "Log.h"
#include "MediaScanner.h"
#include "platform/Trash.h"

namespace tidlow::FileTrasher {

Result trash(const std::vector<MediaItem>& items) {
    Result result;
    for (const MediaItem& item : items) {
        const std::string name = std::filesystem::path(item.id()).filename().string();
        if (!MediaScanner::isUnchanged(item)) {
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
