#!/usr/bin/python3
"""Walks the accessibility tree of one application over AT-SPI, as a screen reader sees it.

usage: walk.py APPLICATION WINDOW-TITLE [--turn next|tabs] PAGE...
Waits (up to 20 s) for APPLICATION's window titled WINDOW-TITLE to show. Each PAGE lists
names joined by "|" that show on one page of the window; the walk waits (up to 20 s) until
they all show, prints each focusable control that shows, as "role: name", and goes on to the
next page as a person would: with "--turn next" by pressing the "Next >" button, with
"--turn tabs" by pressing the next tab of the page tab list. Exit 1 when a control of a page
has an empty name, or when a page's names never all showed; exit 2 when the window never came.
"""
import sys
import time

import pyatspi

LIMIT = 20  # seconds: for the window, and for each page's controls


def window_of(application, title):
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != application:
            continue
        for window in app:
            if window is not None and window.name == title:
                return window
    return None


def showing(node):
    """Every showing object under `node`, `node` first."""
    try:
        states = node.getState()
    except Exception:
        return
    if not states.contains(pyatspi.STATE_SHOWING):
        return
    yield node, states
    for child in node:
        if child is not None:
            yield from showing(child)


def name_of(node):
    """What a screen reader names `node`: its name, or for a combo box, whose name is its
    value, the label it is labelled by."""
    try:
        if node.getRole() != pyatspi.ROLE_COMBO_BOX:
            return node.name or ""
        for relation in node.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                for i in range(relation.getNTargets()):
                    label = relation.getTarget(i).name or ""
                    if label.strip():
                        return label
        return ""
    except Exception:
        return ""


def focusable(window):
    """(role, name) of every showing, focusable object of `window`."""
    found = []
    for node, states in showing(window):
        if states.contains(pyatspi.STATE_FOCUSABLE):
            found.append((node.getRoleName(), name_of(node)))
    return found


def press(window, role, name):
    """Does the first action of the showing object with `role` and `name`."""
    for node, _ in showing(window):
        if node.getRoleName() == role and name_of(node) == name:
            node.queryAction().doAction(0)
            return True
    return False


def page_tabs(window):
    for node, _ in showing(window):
        if node.getRole() == pyatspi.ROLE_PAGE_TAB_LIST:
            return [name_of(tab) for tab in node if tab is not None]
    return []


def await_page(window, wanted):
    """The page's controls once every name of `wanted` shows, and the names still missing."""
    end = time.monotonic() + LIMIT
    while True:
        controls = focusable(window)
        missing = [name for name in wanted if name not in {n for _, n in controls}]
        if not missing:
            # A page may have turned while the walk went through the tree: walk it again, now
            # that the page shows.
            return focusable(window), []
        if time.monotonic() >= end:
            return controls, missing
        time.sleep(0.1)


def main():
    arguments = sys.argv[1:]
    turn = None
    if "--turn" in arguments:
        at = arguments.index("--turn")
        turn = arguments[at + 1]
        del arguments[at:at + 2]
    application, title, pages = arguments[0], arguments[1], arguments[2:]
    end = time.monotonic() + LIMIT
    window = None
    while window is None and time.monotonic() < end:
        window = window_of(application, title)
        if window is None:
            time.sleep(0.2)
    if window is None:
        print(f"no window {title!r} of {application!r}")
        return 2
    tabs = page_tabs(window) if turn == "tabs" else []
    faults = 0
    for number, page in enumerate(pages):
        if number > 0 and turn == "next" and not press(window, "push button", "Next >"):
            print("MISSING the button Next >")
            return 1
        if number > 0 and turn == "tabs":
            if number >= len(tabs) or not press(window, "page tab", tabs[number]):
                print(f"MISSING tab {number + 1} of {tabs}")
                return 1
        wanted = [name for name in page.split("|") if name]
        controls, missing = await_page(window, wanted)
        print(f"== page {number + 1}" + (f": {tabs[number]}" if number < len(tabs) else ""))
        for role, name in controls:
            print(f"{role}: {name}")
            if not name.strip():
                print(f"UNNAMED {role}")
                faults += 1
        for name in missing:
            print(f"MISSING {name}")
            faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
