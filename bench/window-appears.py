#!/usr/bin/env python3
"""window-appears.py COMMAND...: starts COMMAND on the X display in $DISPLAY and prints the seconds from its
start until it maps its first top-level window (a window that is neither override-redirect, as menus and
tooltips are, nor smaller than 100 x 100). Then ends the command. The X calls go through ctypes to libX11."""
import ctypes, ctypes.util, select, signal, subprocess, sys, time

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]

MAP_NOTIFY, CONFIGURE_NOTIFY = 19, 22
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int)]
    # Only the leading fields are read; the rest of the real structure fits in the padding.
    _fields_ += [("rest", ctypes.c_byte * 256)]


x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]


def main():
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("window-appears: no X display")
    x11.XSelectInput(display, x11.XDefaultRootWindow(display), SUBSTRUCTURE_NOTIFY_MASK)
    x11.XFlush(display)
    event = (ctypes.c_byte * 256)()
    start = time.monotonic()
    process = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while time.monotonic() - start < 60:
            if not x11.XPending(display):
                select.select([x11.XConnectionNumber(display)], [], [], 0.5)
                continue
            x11.XNextEvent(display, event)
            mapped = XMapEvent.from_buffer(event)
            if mapped.type != MAP_NOTIFY or mapped.override_redirect:
                continue
            attributes = XWindowAttributes()
            x11.XGetWindowAttributes(display, mapped.window, ctypes.byref(attributes))
            if attributes.width >= 100 and attributes.height >= 100:
                print(f"{time.monotonic() - start:.3f}")
                return
        sys.exit("window-appears: no window within 60 s")
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


main()
