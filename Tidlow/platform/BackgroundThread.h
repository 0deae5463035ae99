#pragma once

namespace tidlow {

/// Gives the calling worker thread a lower scheduling priority than the main thread, once per thread, so that
/// scanning, analyses and thumbnails (which keep every core busy) never make the window wait for a processor.
/// Threads the worker starts later (the parallel loops of the analyses) inherit it. Has no effect on a thread
/// that already ran it, and never raises a priority.
void runThisThreadInBackground();

} // namespace tidlow
