#pragma once

class QThreadPool;

namespace tidlow {

/// The threads of the program's own background work (scans, analyses, row pictures, freeing results).
/// Qt's global pool is left to Qt: its painting hands large fills and image conversions to that pool and
/// waits for them on the main thread, so long work queued there would hold up the window's paint.
QThreadPool& backgroundPool();

/// Makes now, on the calling thread, every thread that `pool` may run at once, and keeps them (and any it
/// makes later) until the process ends. Making a thread waits for the dynamic loader: `pthread_create` sets up
/// the new thread's thread-local storage under the loader's lock, which a thread loading a module holds for
/// most of a second. With its threads made beforehand, work started later only wakes one of them.
void makeAndKeepThreads(QThreadPool& pool);

} // namespace tidlow
