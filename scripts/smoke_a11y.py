#!/usr/bin/python3
"""What a keyboard and screen-reader user meets in the running window, read through AT-SPI.

  smoke_a11y.py expect-focus PID WANT TIMEOUT [TEXT]
      wait until the focused object's name or text is WANT (a WANT ending in * is a prefix;
      "ROLE|WANT" asks for that role too); with TEXT, its text must also be exactly TEXT (an
      empty TEXT: an empty field)
  smoke_a11y.py walk PID VIEW...
      show each view (its navigation button) and check every control in it: it has a role and
      a name, no other control of the same list bears the same name, and a field's name does
      not hold the field's value
  smoke_a11y.py tab-reach PID TITLE MAX SECTION...
      from the view's title TITLE, Tab (XTest) to the way to each SECTION, Enter, and one Tab
      into the section: at most MAX Tabs in all for each ("WAY=REGION" when the way's name is
      not the section's own)

Exit status 0 when all holds, 1 otherwise (what was seen on stderr).
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smoke_probe import XInput, atspi, find_app, find_named, focused_below  # noqa: E402

# Roles of what a user operates.
CONTROLS = {
    "push button", "toggle button", "check box", "radio button", "combo box", "entry",
    "password text", "spin button", "link", "menu item", "list box", "slider",
    "check menu item", "radio menu item", "page tab", "text",
}
FIELDS = {"entry", "password text", "spin button", "text", "combo box"}
# Roles that say nothing of what an object does.
GENERIC = {"section", "unknown", "invalid", "filler", "redundant object", "static", "label", "form"}
# What bounds a list of like controls.
LISTS = {"list", "landmark", "form", "dialog", "alert", "document web", "table", "tree", "tool bar"}


def own_text(node):
    try:
        iface = node.get_text_iface()
        return (iface.get_text(0, -1) or "") if iface is not None else ""
    except Exception:
        return ""


def matches(value, want):
    value = " ".join(value.split())
    return value.startswith(want[:-1]) if want.endswith("*") else value == want


def describe(node):
    try:
        return "%s %r text %r" % (node.get_role_name(), node.get_name() or "", own_text(node)[:80])
    except Exception:
        return "(gone)"


def focused(Atspi, app):
    """The innermost focused object: the web view and its document say they are focused too."""
    node = focused_below(Atspi, app) if app is not None else None
    while node is not None:
        inner = None
        try:
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                if child is not None:
                    inner = focused_below(Atspi, child)
                    if inner is not None:
                        break
        except Exception:
            return node
        if inner is None:
            return node
        node = inner
    return None


def expect_focus(pid, want, timeout, text=None):
    role, _, want = want.rpartition("|")
    Atspi = atspi()
    deadline = time.monotonic() + timeout
    seen = "nothing"
    while time.monotonic() < deadline:
        app = find_app(Atspi, pid)
        node = focused(Atspi, app)
        if node is not None:
            seen = describe(node)
            name, value = node.get_name() or "", own_text(node)
            if (
                (matches(name, want) or matches(value, want))
                and (text is None or value == text)
                and (not role or node.get_role_name() == role)
            ):
                print("focus on " + seen)
                return 0
        time.sleep(0.2)
    sys.stderr.write("focus is not on %r%s: %s\n" % (want, "" if text is None else " holding %r" % text, seen))
    return 1


def states(Atspi, node):
    s = node.get_state_set()
    return {
        "focusable": s.contains(Atspi.StateType.FOCUSABLE),
        "editable": s.contains(Atspi.StateType.EDITABLE),
        "showing": s.contains(Atspi.StateType.SHOWING),
        "selected": s.contains(Atspi.StateType.SELECTED),
    }


def field_value(Atspi, node, role):
    if role != "combo box":
        return own_text(node).strip()
    # A choice's value is its chosen entry.
    queue = [node]
    while queue:
        current = queue.pop(0)
        try:
            for i in range(current.get_child_count()):
                child = current.get_child_at_index(i)
                if child is None:
                    continue
                if child.get_role_name() in ("menu item", "option", "list item") and states(Atspi, child)["selected"]:
                    return (child.get_name() or own_text(child)).strip()
                queue.append(child)
        except Exception:
            continue
    return own_text(node).strip()


def controls_of(Atspi, root):
    """(node, role, name, list key, list name) of every control below root, and the problems of
    objects that act without a role."""
    found, problems = [], []
    stack = [(root, ("document", "the page"))]
    while stack:
        node, bound = stack.pop()
        try:
            role = node.get_role_name()
            name = (node.get_name() or "").strip()
            st = states(Atspi, node)
        except Exception:
            continue
        if role in LISTS:
            bound = (id(node), "%s %r" % (role, name))
        if role in CONTROLS and (role != "text" or st["editable"]):
            found.append((node, role, name, bound))
        elif st["focusable"] and role in GENERIC:
            try:
                action = node.get_action_iface()
                acts = action is not None and action.get_n_actions() > 0
            except Exception:
                acts = False
            if acts:
                problems.append("an object that acts has no role: %s %r" % (role, name or own_text(node)[:60]))
        try:
            for i in range(node.get_child_count() - 1, -1, -1):
                child = node.get_child_at_index(i)
                if child is not None:
                    stack.append((child, bound))
        except Exception:
            continue
    return found, problems


def check_page(Atspi, page):
    controls, problems = controls_of(Atspi, page)
    by_list = {}
    for node, role, name, bound in controls:
        if not name:
            problems.append("a %s has no name (%s)" % (role, bound[1]))
            continue
        by_list.setdefault((bound[0], name), []).append((role, bound[1]))
        if role in FIELDS:
            value = field_value(Atspi, node, role)
            if value and value != name and value in name:
                problems.append("the %s %r holds its value %r in its name" % (role, name, value))
    for (_, name), items in by_list.items():
        if len(items) > 1:
            problems.append("%d controls named %r in %s" % (len(items), name, items[0][1]))
    return len(controls), problems


def the_page(Atspi, app):
    return find_named(app, "*", ("document web",)) or app


def walk(pid, views):
    Atspi = atspi()
    failed = []
    for view in views:
        app = find_app(Atspi, pid)
        nav = find_named(app, "Tellwick navigation") if app is not None else None
        button = find_named(nav, view, ("push button",)) or find_named(nav, view + " *", ("push button",)) if nav is not None else None
        if button is None:
            failed.append("%s: no navigation button" % view)
            continue
        button.get_action_iface().do_action(0)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and find_named(app, view, ("heading",)) is None:
            time.sleep(0.2)
        time.sleep(1.5)  # the view's own lists load
        count, problems = check_page(Atspi, the_page(Atspi, app))
        print("%s: %d controls%s" % (view, count, "" if not problems else ", %d problems" % len(problems)))
        failed.extend("%s: %s" % (view, p) for p in problems)
    for line in failed:
        sys.stderr.write(line + "\n")
    return 1 if failed else 0


REGIONS = ("landmark", "section", "panel", "form")


def inside(node, section):
    """Whether node is below the region named SECTION (by prefix)."""
    try:
        node = node.get_parent()
        while node is not None:
            if node.get_role_name() in REGIONS and (node.get_name() or "").startswith(section):
                return True
            node = node.get_parent()
    except Exception:
        return False
    return False


def tab_reach(pid, title, most, sections):
    Atspi = atspi()
    app = find_app(Atspi, pid)
    xin = XInput()
    try:
        for wanted in sections:
            section, _, region = wanted.partition("=")
            region = region or section
            heading = find_named(app, title, ("heading",))
            if heading is None or not heading.get_component_iface().grab_focus():
                sys.stderr.write("the title %r took no focus\n" % title)
                return 1
            time.sleep(0.3)
            tabs, way, path = 0, False, []
            while tabs < most:
                xin.key(["Tab"])
                tabs += 1
                time.sleep(0.15)
                node = focused(Atspi, app)
                path.append(describe(node) if node is not None else "nothing")
                if node is None:
                    continue
                if inside(node, region):
                    break
                if not way and node.get_role_name() == "push button" and (node.get_name() or "").startswith(section):
                    xin.key(["Return"])
                    way = True
                    time.sleep(0.3)
            else:
                sys.stderr.write("%s not reached in %d Tabs from %r: %s\n" % (section, most, title, " | ".join(path)))
                return 1
            print("%s reached in %d Tabs from %r" % (section, tabs, title))
        return 0
    finally:
        xin.close()


def main(argv):
    if len(argv) in (5, 6) and argv[1] == "expect-focus":
        return expect_focus(int(argv[2]), argv[3], float(argv[4]), argv[5] if len(argv) == 6 else None)
    if len(argv) >= 4 and argv[1] == "walk":
        return walk(int(argv[2]), argv[3:])
    if len(argv) >= 6 and argv[1] == "tab-reach":
        return tab_reach(int(argv[2]), argv[3], int(argv[4]), argv[5:])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
