#pragma once

class QWidget;

namespace tidlow {

/// Loads the program's modules (pictures, videos and text; PDF pages; the preview's player) on a background
/// thread once `window` has painted for the first time, so that the first picture or preview finds them loaded.
/// Not sooner: the loader lets one thread map libraries at a time, and the window's first paint loads Qt's
/// plugins. Before that, at once, makes the threads of the background pool and of Qt's pool and keeps them, and
/// makes the main thread's first regular expression match, so that the main thread never has to make a thread or
/// register a thread's state while a module loads (both wait for the loader's lock).
void preloadModulesAfterFirstPaint(QWidget* window);

} // namespace tidlow
