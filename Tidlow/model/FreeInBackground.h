#pragma once
#include <memory>
#include <utility>

#include <QThreadPool>

#include "platform/BackgroundPool.h"

namespace tidlow {

/// Frees `old` on a worker thread: freeing the results of a scan of a hundred thousand files takes the main
/// thread a good part of a tenth of a second. For a shared value this drops one owner there; whichever owner
/// lets go last frees it, so every owner of a large shared result lets go through here.
template <typename T>
void freeInBackground(T&& old) {
    backgroundPool().start([old = std::forward<T>(old)] {});
}

/// Replaces a shared, never-changed value by a new one made of `value`; the old one is let go in the
/// background.
template <typename T>
void replaceShared(std::shared_ptr<const T>& field, T value) {
    freeInBackground(std::exchange(field, std::make_shared<const T>(std::move(value))));
}

} // namespace tidlow
