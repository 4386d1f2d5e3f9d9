#!/usr/bin/python3
"""Watches the running window from outside, through the accessibility bus and X.

  smoke_probe.py wait-text PID TEXT TIMEOUT   wait until the page of process PID shows TEXT
  smoke_probe.py press PID NAME TIMEOUT       press the page's button named NAME
  smoke_probe.py shot WINDOW_ID PATH          save the window as a PNG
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


def find_app(Atspi, pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def find_button(node, name, depth=0):
    try:
        if node.get_name() == name and node.get_role_name() in ("push button", "button", "toggle button"):
            return node
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None and depth < 60:
                found = find_button(child, name, depth + 1)
                if found is not None:
                    return found
    except Exception:
        return None
    return None


def press(pid, name, timeout):
    import gi
    import warnings

    warnings.filterwarnings("ignore", category=DeprecationWarning)
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            app = find_app(Atspi, pid)
            button = find_button(app, name) if app is not None else None
            if button is not None:
                action = button.get_action_iface()
                if action is not None and action.do_action(0):
                    print("pressed %r" % name)
                    return 0
        except Exception:
            pass
        time.sleep(0.5)
    sys.stderr.write("no button named %r could be pressed\n" % name)
    return 1


def shot(window, path):
    import gi

    gi.require_version("Gdk", "3.0")
    gi.require_version("GdkX11", "3.0")
    from gi.repository import Gdk, GdkX11

    display = GdkX11.X11Display.get_default() or Gdk.Display.get_default()
    foreign = GdkX11.X11Window.foreign_new_for_display(display, window)
    if foreign is None:
        sys.stderr.write("window %#x not found\n" % window)
        return 1
    pixbuf = Gdk.pixbuf_get_from_window(foreign, 0, 0, foreign.get_width(), foreign.get_height())
    if pixbuf is None:
        sys.stderr.write("could not read the window's pixels\n")
        return 1
    pixbuf.savev(path, "png", [], [])
    return 0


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
    if len(argv) == 5 and argv[1] == "press":
        return press(int(argv[2]), argv[3], float(argv[4]))
    if len(argv) == 4 and argv[1] == "shot":
        return shot(int(argv[2], 0), argv[3])
    if len(argv) == 3 and argv[1] == "close":
        return close_window(int(argv[2], 0))
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
