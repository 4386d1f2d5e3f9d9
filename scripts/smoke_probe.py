#!/usr/bin/python3
"""Watches the running window from outside, through the accessibility bus and X.

  smoke_probe.py wait-text PID TEXT TIMEOUT   wait until the page of process PID shows TEXT
  smoke_probe.py close WINDOW_ID              ask the window to close (WM_DELETE_WINDOW)

Exit status 0 on success, 1 on timeout or failure (with what was seen on stderr).
"""
import ctypes
import sys
import time


def page_texts(app, limit=4000):
    """Names and texts of the accessible objects under app, breadth first."""
    seen = []
    queue = [app]
    while queue and len(seen) < limit:
        node = queue.pop(0)
        try:
            name = node.get_name() or ""
            if name:
                seen.append(name)
            text = node.get_text_iface() if hasattr(node, "get_text_iface") else None
            if text is not None:
                value = text.get_text(0, -1)
                if value:
                    seen.append(value)
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                if child is not None:
                    queue.append(child)
        except Exception:  # objects come and go while the page renders
            continue
    return seen


def wait_text(pid, wanted, timeout):
    import gi
    import warnings

    warnings.filterwarnings("ignore", category=DeprecationWarning)
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    deadline = time.monotonic() + timeout
    last = []
    while time.monotonic() < deadline:
        try:
            desktop = Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(i)
                if app is None:
                    continue
                try:
                    if app.get_process_id() != pid:
                        continue
                except Exception:
                    continue
                last = page_texts(app)
                if any(wanted in t for t in last):
                    print("page shows: " + next(t for t in last if wanted in t))
                    return 0
        except Exception as error:  # the bus may not be up yet
            last = ["(accessibility bus not ready: %s)" % error]
        time.sleep(0.5)
    sys.stderr.write("timed out waiting for %r; the page showed:\n" % wanted)
    for t in last[:80]:
        sys.stderr.write("  %r\n" % t)
    return 1


class ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


def close_window(window):
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        sys.stderr.write("cannot open the display\n")
        return 1
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    ok = x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x.XFlush(display)
    x.XCloseDisplay(display)
    return 0 if ok else 1


def main(argv):
    if len(argv) == 5 and argv[1] == "wait-text":
        return wait_text(int(argv[2]), argv[3], float(argv[4]))
    if len(argv) == 3 and argv[1] == "close":
        return close_window(int(argv[2], 0))
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
