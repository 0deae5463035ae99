#include "FileTrasher.h"

#include <system_error>

#include "Log.h"
#include "platform/Trash.h"

namespace tidlow::FileTrasher {

Result trash(const std::vector<MediaItem>& items) {
    Result result;
    for (const MediaItem& item : items) {
        try {
            const std::filesystem::path place = moveToTrash(item.url);
            result.trashedCount += 1;
            result.bytesFreed += item.size;
            result.inTrash[item.id()] = place;
        } catch (const std::system_error& e) {
            result.failures.push_back(std::filesystem::path(item.id()).filename().string() + ": " +
                                      e.code().message());
        }
    }
    Logger("trash").info("trashed {} files, {} failed", result.trashedCount, result.failures.size());
    return result;
}

} // namespace tidlow::FileTrasher
