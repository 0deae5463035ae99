/*
 * Computes a chat's total size by summing its items' sizes.
 */
#include "ChatUsage.h"

namespace tidlow {

int64_t ChatUsage::totalBytes() const {
    // A chat with no items totals zero.
    int64_t total = 0;
    for (const MediaItem& item : items) total += item.size;
    return total;
}

} // namespace tidlow
