#!/usr/bin/python3
"""Watches the running window from outside, through the accessibility bus and X.

  smoke_probe.py wait-text PID TEXT TIMEOUT   wait until the page of process PID shows TEXT
  smoke_probe.py press PID NAME TIMEOUT       press the page's button named NAME (a NAME ending
                                              in * names by prefix)
  smoke_probe.py shot WINDOW_ID PATH          save the window as a PNG
  smoke_probe.py close WINDOW_ID              ask the window to close (WM_DELETE_WINDOW)
  smoke_probe.py click PID NAME TIMEOUT       a real X pointer click (XTest) on the middle of
                                              the page's visible object named NAME (a NAME
                                              ending in * names by prefix; "A > B" is the
                                              object B inside A; also below)
  smoke_probe.py x-focus WINDOW_ID            give the window the keyboard focus (there is no
                                              window manager to do it)
  smoke_probe.py move X Y                     move the pointer (XTest) to X,Y on the screen
  smoke_probe.py type TEXT                    real X key events (XTest) typing TEXT into the focus
  smoke_probe.py key KEYSYM...                press the keys together (for example Control_L a)
  smoke_probe.py clipboard TEXT TIMEOUT       wait until the system clipboard, read through GTK,
                                              holds exactly TEXT
  smoke_probe.py describe PID NAME TIMEOUT    print the role, name and text of the object named
                                              NAME and of everything under it
  smoke_probe.py field-value PID NAME TIMEOUT print the value form of the date or date-time
                                              field named NAME as the page shows it
  smoke_probe.py page-html PID PATH           save what the page shows (roles, names, texts) as HTML
  smoke_probe.py on-screen PID SCALE NAME...  every object NAME (a button, "heading:TEXT" for a heading)
                                              is shown whole inside the screen; SCALE is the
                                              window's display scale (the page reports logical
                                              pixels)
  smoke_probe.py tab-walk PID NAME LAST MAX   from the focused object, press Tab (XTest) until the
                                              focus is on a button of the list item whose text holds
                                              LAST, at most MAX times; every focus on the way must be
                                              inside the object named NAME, never back to a row left
                                              before; prints rows=N, the rows it went through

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
        found = node.get_name() or ""
        named = found == name or (name.endswith("*") and found.startswith(name[:-1]))
        if named and node.get_role_name() in ("push button", "button", "toggle button"):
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


def atspi():
    import gi
    import warnings

    warnings.filterwarnings("ignore", category=DeprecationWarning)
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    return Atspi


def find_named(node, name, roles=None):
    """The first object named NAME (of one of ROLES when given), breadth first below node; a NAME
    ending in * is a prefix."""
    prefix = name[:-1] if name.endswith("*") else None
    queue = [node]
    while queue:
        current = queue.pop(0)
        try:
            found = current.get_name() or ""
            named = found == name or (prefix is not None and found.startswith(prefix))
            if named and (roles is None or current.get_role_name() in roles):
                return current
            for i in range(current.get_child_count()):
                child = current.get_child_at_index(i)
                if child is not None:
                    queue.append(child)
        except Exception:
            continue
    return None


def find_path(node, path):
    """The object reached by the names of PATH ("A > B": B somewhere below A)."""
    for name in path.split(" > "):
        node = find_named(node, name) if node is not None else None
    return node


def screen_box(Atspi, node):
    component = node.get_component_iface()
    if component is None:
        return None
    box = component.get_extents(Atspi.CoordType.SCREEN)
    if box.width <= 0 or box.height <= 0:
        return None
    return box


class XInput:
    """Real input events through the XTest extension of the display in $DISPLAY."""

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.t = ctypes.CDLL("libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XkbKeycodeToKeysym.restype = ctypes.c_ulong
        self.x.XkbKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.c_int]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the display")
        self.shift = self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(b"Shift_L"))

    def focus(self, window):
        self.x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        self.x.XSetInputFocus(self.display, window, 2, 0)  # RevertToParent, CurrentTime
        self.x.XSync(self.display, 0)

    def close(self):
        self.x.XSync(self.display, 0)
        self.x.XCloseDisplay(self.display)

    def move(self, x, y):
        self.t.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x.XSync(self.display, 0)

    def click(self, x, y, button=1):
        self.t.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x.XSync(self.display, 0)
        time.sleep(0.1)
        self.t.XTestFakeButtonEvent(self.display, button, 1, 0)
        self.x.XSync(self.display, 0)
        time.sleep(0.05)
        self.t.XTestFakeButtonEvent(self.display, button, 0, 0)
        self.x.XSync(self.display, 0)

    def key(self, keysyms):
        codes = []
        for name in keysyms:
            code = self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(name.encode()))
            if code == 0:
                raise RuntimeError("no key gives %r" % name)
            codes.append(code)
        for code in codes:
            self.t.XTestFakeKeyEvent(self.display, code, 1, 0)
        for code in reversed(codes):
            self.t.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x.XSync(self.display, 0)
        time.sleep(0.05)

    def type(self, text):
        for ch in text:
            # Latin-1 keysyms are the characters' own code points.
            keysym = 0xFF0D if ch == "\n" else ord(ch)
            code = self.x.XKeysymToKeycode(self.display, keysym)
            if code == 0:
                raise RuntimeError("no key types %r" % ch)
            shifted = self.x.XkbKeycodeToKeysym(self.display, code, 0, 0) != keysym
            if shifted:
                self.t.XTestFakeKeyEvent(self.display, self.shift, 1, 0)
            self.t.XTestFakeKeyEvent(self.display, code, 1, 0)
            self.t.XTestFakeKeyEvent(self.display, code, 0, 0)
            if shifted:
                self.t.XTestFakeKeyEvent(self.display, self.shift, 0, 0)
            self.x.XSync(self.display, 0)
            time.sleep(0.03)


def click(pid, name, timeout, button=1):
    Atspi = atspi()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            app = find_app(Atspi, pid)
            node = find_path(app, name) if app is not None else None
            box = screen_box(Atspi, node) if node is not None else None
            if box is not None:
                x, y = box.x + box.width // 2, box.y + box.height // 2
                xin = XInput()
                xin.click(x, y, button)
                xin.close()
                print("clicked %r at %d,%d" % (name, x, y))
                return 0
        except Exception as error:
            sys.stderr.write("click: %s\n" % error)
        time.sleep(0.5)
    sys.stderr.write("nothing visible named %r could be clicked\n" % name)
    return 1


def focus(pid, name, timeout):
    Atspi = atspi()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        app = find_app(Atspi, pid)
        node = find_path(app, name) if app is not None else None
        component = node.get_component_iface() if node is not None else None
        if component is not None and component.grab_focus():
            print("focused %r" % name)
            return 0
        time.sleep(0.5)
    sys.stderr.write("nothing named %r took the focus\n" % name)
    return 1


def root_size():
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultScreen.argtypes = [ctypes.c_void_p]
    x.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the display")
    screen = x.XDefaultScreen(display)
    size = (x.XDisplayWidth(display, screen), x.XDisplayHeight(display, screen))
    x.XCloseDisplay(display)
    return size


def on_screen(pid, scale, names, timeout=30):
    Atspi = atspi()
    width, height = root_size()
    # The page's boxes are in the window's logical pixels: the screen at SCALE holds fewer.
    width, height = width // scale, height // scale
    deadline = time.monotonic() + timeout
    missing = list(names)
    boxes = {}
    while missing and time.monotonic() < deadline:
        app = find_app(Atspi, pid)
        for name in list(missing):
            if name.startswith("heading:"):
                node = find_named(app, name[len("heading:"):], ("heading",)) if app is not None else None
            else:
                node = find_named(app, name, ("push button", "button", "toggle button")) if app is not None else None
            box = screen_box(Atspi, node) if node is not None else None
            if box is not None:
                boxes[name] = (box.x, box.y, box.width, box.height)
                missing.remove(name)
        if missing:
            time.sleep(0.5)
    if missing:
        sys.stderr.write("nothing shown named %s\n" % ", ".join(repr(n) for n in missing))
        return 1
    off = [n for n, (x, y, w, h) in boxes.items() if x < 0 or y < 0 or x + w > width or y + h > height]
    told = ", ".join("%r at %d,%d %dx%d" % ((n,) + b) for n, b in boxes.items())
    if off:
        sys.stderr.write("off the %dx%d screen: %s (%s)\n" % (width, height, ", ".join(repr(n) for n in off), told))
        return 1
    print("on the %dx%d screen: %s" % (width, height, told))
    return 0


def move(x, y):
    xin = XInput()
    xin.move(x, y)
    xin.close()
    return 0


def x_focus(window):
    xin = XInput()
    xin.focus(window)
    xin.close()
    return 0


def type_text(text):
    xin = XInput()
    xin.type(text)
    xin.close()
    return 0


def press_keys(keysyms):
    xin = XInput()
    xin.key(keysyms)
    xin.close()
    return 0


def clipboard(wanted, timeout):
    import gi

    gi.require_version("Gdk", "3.0")
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gdk, Gtk

    if not Gtk.init_check(None)[0]:
        sys.stderr.write("GTK could not open the display\n")
        return 1
    board = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    deadline = time.monotonic() + timeout
    text = None
    while time.monotonic() < deadline:
        text = board.wait_for_text()
        if text == wanted:
            print("the clipboard holds the %d characters expected" % len(text))
            return 0
        time.sleep(0.3)
    sys.stderr.write("the clipboard holds %r, not %r\n" % (text, wanted))
    return 1


def subtree(node, depth=0, limit=60):
    """(depth, role, name, text) of node and everything under it."""
    out = []
    try:
        text_iface = node.get_text_iface()
        text = text_iface.get_text(0, -1) if text_iface is not None else ""
        out.append((depth, node.get_role_name(), node.get_name() or "", text or ""))
        if depth < limit:
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                if child is not None:
                    out.extend(subtree(child, depth + 1, limit))
    except Exception:
        pass
    return out


def describe(pid, name, timeout):
    Atspi = atspi()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        app = find_app(Atspi, pid)
        node = find_path(app, name) if app is not None else None
        if node is not None:
            for depth, role, label, text in subtree(node):
                print("%s%s %r %r" % ("  " * depth, role, label, text))
            return 0
        time.sleep(0.5)
    sys.stderr.write("nothing named %r\n" % name)
    return 1


def field_value(pid, name, timeout):
    """The value form (yyyy-mm-dd, or yyyy-mm-ddThh:mm) of the date or date-time field named NAME,
    read from the parts it shows (month, day, year, hour, minutes, and AM/PM when there is one)."""
    Atspi = atspi()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        app = find_app(Atspi, pid)
        node = find_path(app, name) if app is not None else None
        if node is not None:
            parts = {}
            for _, role, label, text in subtree(node):
                if role == "spin button":
                    parts[label.lower()] = text.strip()
            try:
                value = "%04d-%02d-%02d" % (int(parts["year"]), int(parts["month"]), int(parts["day"]))
                if "hour" in parts:
                    hour = int(parts["hour"])
                    meridiem = next((v for k, v in parts.items() if k.replace(" ", "") in ("am/pm", "ampm")), "")
                    if meridiem.upper().startswith("P") and hour < 12:
                        hour += 12
                    if meridiem.upper().startswith("A") and hour == 12:
                        hour = 0
                    value += "T%02d:%02d" % (hour, int(parts["minutes"]))
            except (KeyError, ValueError):
                # A field shown as plain text: its own text is the value.
                value = next((text for _, role, _, text in subtree(node) if text), "")
            print(value)
            return 0
        time.sleep(0.5)
    sys.stderr.write("no field named %r\n" % name)
    return 1


def page_html(pid, path):
    import html
    import os

    Atspi = atspi()
    app = find_app(Atspi, pid)
    if app is None:
        sys.stderr.write("no application with process %d on the accessibility bus\n" % pid)
        return 1
    image = os.path.splitext(os.path.basename(path))[0] + ".png"
    lines = [
        "<!doctype html>",
        '<html lang="en"><head><meta charset="utf-8"><title>%s</title></head><body>' % html.escape(image),
        '<p><img src="%s" alt="The window as captured"></p>' % html.escape(image),
        "<p>What the window showed through the accessibility bus: role, name, text.</p>",
        "<ul>",
    ]
    for depth, role, label, text in subtree(app):
        parts = [html.escape(role)]
        if label:
            parts.append("<b>%s</b>" % html.escape(label))
        if text and text != label:
            parts.append("<q>%s</q>" % html.escape(text))
        lines.append('<li style="margin-left:%dem">%s</li>' % (depth, " ".join(parts)))
    lines.append("</ul></body></html>")
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    return 0


def focused_below(Atspi, node, depth=0):
    """The focused object below node (node included), or None."""
    try:
        if node.get_state_set().contains(Atspi.StateType.FOCUSED):
            return node
        if depth < 40:
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                if child is not None:
                    found = focused_below(Atspi, child, depth + 1)
                    if found is not None:
                        return found
    except Exception:
        return None
    return None


def row_of(node):
    """The list item that holds node (node itself when it is one), or None."""
    while node is not None:
        try:
            if node.get_role_name() == "list item":
                return node
            node = node.get_parent()
        except Exception:
            return None
    return None


def tab_walk(pid, name, last, most):
    import re

    Atspi = atspi()
    app = find_app(Atspi, pid)
    region = find_named(app, name) if app is not None else None
    if region is None:
        sys.stderr.write("nothing named %r\n" % name)
        return 1
    xin = XInput()
    seen = []
    places = []
    try:
        for _ in range(most):
            xin.key(["Tab"])
            node = None
            for _ in range(40):
                node = focused_below(Atspi, region)
                if node is not None:
                    break
                time.sleep(0.05)
            if node is None:
                sys.stderr.write("Tab left %r after %s\n" % (name, " ".join(seen[-6:])))
                return 1
            row = row_of(node)
            text = " ".join(t for _, _, label, t in subtree(row) for t in (label, t) if t) if row is not None else ""
            number = re.findall(r"(\d+)", text)
            place = number[0] if number else "?"
            role = node.get_role_name()
            if places and places[-1] != place and place in places:
                sys.stderr.write("Tab went back to row %s: %s\n" % (place, " ".join(seen[-6:])))
                return 1
            if not places or places[-1] != place:
                places.append(place)
            seen.append("%s:%s" % (place, "button" if "button" in role else "row"))
            if last in text and "button" in role:
                print("rows=%d reached the button of %r after %d Tabs: %s" % (len(places), last, len(seen), " ".join(seen)))
                return 0
        sys.stderr.write("no button of %r after %d Tabs: %s\n" % (last, most, " ".join(seen)))
        return 1
    finally:
        xin.close()


def main(argv):
    if len(argv) == 5 and argv[1] == "wait-text":
        return wait_text(int(argv[2]), argv[3], float(argv[4]))
    if len(argv) == 5 and argv[1] == "press":
        return press(int(argv[2]), argv[3], float(argv[4]))
    if len(argv) == 4 and argv[1] == "shot":
        return shot(int(argv[2], 0), argv[3])
    if len(argv) == 3 and argv[1] == "close":
        return close_window(int(argv[2], 0))
    if len(argv) == 5 and argv[1] == "click":
        return click(int(argv[2]), argv[3], float(argv[4]))
    if len(argv) == 5 and argv[1] == "focus":
        return focus(int(argv[2]), argv[3], float(argv[4]))
    if len(argv) == 4 and argv[1] == "move":
        return move(int(argv[2]), int(argv[3]))
    if len(argv) == 3 and argv[1] == "x-focus":
        return x_focus(int(argv[2], 0))
    if len(argv) == 3 and argv[1] == "type":
        return type_text(argv[2])
    if len(argv) >= 3 and argv[1] == "key":
        return press_keys(argv[2:])
    if len(argv) == 4 and argv[1] == "clipboard":
        return clipboard(argv[2], float(argv[3]))
    if len(argv) == 5 and argv[1] == "describe":
        return describe(int(argv[2]), argv[3], float(argv[4]))
    if len(argv) == 5 and argv[1] == "field-value":
        return field_value(int(argv[2]), argv[3], float(argv[4]))
    if len(argv) >= 5 and argv[1] == "on-screen":
        return on_screen(int(argv[2]), int(argv[3]), argv[4:])
    if len(argv) == 6 and argv[1] == "tab-walk":
        return tab_walk(int(argv[2]), argv[3], argv[4], int(argv[5]))
    if len(argv) == 4 and argv[1] == "page-html":
        return page_html(int(argv[2]), argv[3])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
