#pragma once

class QThreadPool;

namespace tidlow {

/// The threads of the program's own background work (scans, analyses, row pictures, freeing results).
/// Qt's global pool is left to Qt: its painting hands large fills and image conversions to that pool and
/// waits for them on the main thread, so long work queued there would hold up the window's paint.
QThreadPool& backgroundPool();

} // namespace tidlow
