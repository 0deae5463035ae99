#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

struct xcb_connection_t;

namespace tidlow::test {

/// An X display of the test's own: Xvfb on a display number it finds free, ended with the object. For what
/// needs a real display (the xcb platform, its accessibility bridge); the windows are looked at and closed as
/// a window manager would, over the X protocol.
class XvfbDisplay {
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    /// Empty when Xvfb could not be started.
    const std::string& name() const { return name_; }

    /// The shown top-level window titled `title`, waited for up to `timeout`; 0 when none shows.
    uint32_t waitForWindow(const std::string& title, std::chrono::milliseconds timeout);
    /// Whether a window of the program `instanceName` (the first part of its WM_CLASS) is shown inside another
    /// program's window, as a tray host holds a tray item, within `timeout`.
    bool waitForEmbeddedWindow(const std::string& instanceName, std::chrono::milliseconds timeout);
    /// Whether some program owns the X selection `selection` (a tray host owns "_NET_SYSTEM_TRAY_S0") within
    /// `timeout`.
    bool waitForSelectionOwner(const char* selection, std::chrono::milliseconds timeout);
    /// Whether `window` is hidden (or gone) within `timeout`.
    bool waitUntilHidden(uint32_t window, std::chrono::milliseconds timeout);
    /// Asks `window` to close as a window manager does when its close button is clicked (WM_DELETE_WINDOW).
    void close(uint32_t window);

private:
    uint32_t atom(const char* name);
    std::string title(uint32_t window);
    bool shown(uint32_t window, bool topLevel = true);
    std::string instanceName(uint32_t window);
    bool holdsEmbedded(uint32_t window, const std::string& instanceName, bool inAnotherProgram);

    pid_t server_ = -1;
    std::string name_;
    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
};

} // namespace tidlow::test
