#!/usr/bin/python3
"""What the real-window test asks about the page's own menu and its fields, beside smoke_probe.py
(whose helpers it uses):

  smoke_page_probe.py right-click PID NAME TIMEOUT  a real X right-click (XTest button 3) on the
                                                    middle of the visible object named NAME
  smoke_page_probe.py menu PID                      print the items of the menu shown now, one a
                                                    line ("-" for none), after waiting 1.5 s for it
  smoke_page_probe.py choose PID NAME TIMEOUT       activate the shown menu's item named NAME
  smoke_page_probe.py text PID NAME TIMEOUT         print the whole text of the field named NAME

Exit status 0 on success, 1 on timeout or failure.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import smoke_probe as probe  # noqa: E402

MENU_ROLES = ("menu item", "check menu item", "radio menu item")


def right_click(pid, name, timeout):
    return probe.click(pid, name, timeout, button=3)


def until(find, timeout, interval=0.3):
    """The first true answer of find() within timeout seconds, else None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            found = find()
            if found:
                return found
        except Exception:
            pass
        time.sleep(interval)
    return None


def shown_items(Atspi, app):
    """The items of the popup menus that show now, in tree order; separators left out. The page
    itself (in the window's frame) is not searched: its list boxes hold menu items too."""
    items = []
    stack = []
    for i in reversed(range(app.get_child_count())):
        top = app.get_child_at_index(i)
        if top is not None and top.get_role_name() != "frame":
            stack.append(top)
    while stack:
        node = stack.pop()
        try:
            role = node.get_role_name()
            if role in MENU_ROLES:
                if node.get_state_set().contains(Atspi.StateType.SHOWING):
                    items.append(node)
                continue
            for i in reversed(range(node.get_child_count())):
                child = node.get_child_at_index(i)
                if child is not None:
                    stack.append(child)
        except Exception:
            continue
    return items


def menu(pid):
    Atspi = probe.atspi()
    time.sleep(1.5)
    app = probe.find_app(Atspi, pid)
    names = [(n.get_name() or "").replace("_", "") for n in shown_items(Atspi, app)] if app is not None else []
    print("\n".join(names) if names else "-")
    return 0


def choose(pid, name, timeout):
    Atspi = probe.atspi()

    def chosen():
        app = probe.find_app(Atspi, pid)
        for node in shown_items(Atspi, app) if app is not None else []:
            if (node.get_name() or "").replace("_", "") == name:
                action = node.get_action_iface()
                return action is not None and action.do_action(0)
        return False

    if until(chosen, timeout):
        print("chose %r" % name)
        return 0
    sys.stderr.write("no shown menu item named %r\n" % name)
    return 1


def text(pid, name, timeout):
    Atspi = probe.atspi()

    def field():
        app = probe.find_app(Atspi, pid)
        node = probe.find_path(app, name) if app is not None else None
        return node.get_text_iface() if node is not None else None

    iface = until(field, timeout)
    if iface is None:
        sys.stderr.write("no text field named %r\n" % name)
        return 1
    print(iface.get_text(0, -1))
    return 0


def main(argv):
    if len(argv) == 5 and argv[1] == "right-click":
        return right_click(int(argv[2]), argv[3], float(argv[4]))
    if len(argv) == 3 and argv[1] == "menu":
        return menu(int(argv[2]))
    if len(argv) == 5 and argv[1] == "choose":
        return choose(int(argv[2]), argv[3], float(argv[4]))
    if len(argv) == 5 and argv[1] == "text":
        return text(int(argv[2]), argv[3], float(argv[4]))
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
