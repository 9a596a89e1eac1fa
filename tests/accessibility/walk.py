#!/usr/bin/python3
"""Walks the accessibility tree of one application over AT-SPI, as a screen reader sees it.

usage: walk.py APPLICATION WINDOW-TITLE [NAME...]
Waits (up to 20 s) for APPLICATION's window titled WINDOW-TITLE to show, then prints each
focusable control that shows, as "role: name", and fails (exit 1) when one of them has an
empty name, or when a NAME given is not among the names. Exit 2 when the window never came.
"""
import sys
import time

import pyatspi


def window_of(application, title):
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != application:
            continue
        for window in app:
            if window is not None and window.name == title:
                return window
    return None


def controls(node):
    """Every showing, focusable object under `node`."""
    try:
        states = node.getState()
    except Exception:
        return
    if not states.contains(pyatspi.STATE_SHOWING):
        return
    if states.contains(pyatspi.STATE_FOCUSABLE):
        yield node
    for child in node:
        if child is not None:
            yield from controls(child)


def main():
    application, title, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
    end = time.monotonic() + 20
    window = None
    while window is None and time.monotonic() < end:
        window = window_of(application, title)
        if window is None:
            time.sleep(0.2)
    if window is None:
        print(f"no window {title!r} of {application!r}")
        return 2
    unnamed, names = [], set()
    for control in controls(window):
        role, name = control.getRoleName(), control.name or ""
        print(f"{role}: {name}")
        names.add(name)
        if not name.strip():
            unnamed.append(role)
    missing = [name for name in wanted if name not in names]
    for role in unnamed:
        print(f"UNNAMED {role}")
    for name in missing:
        print(f"MISSING {name}")
    return 1 if unnamed or missing else 0


if __name__ == "__main__":
    sys.exit(main())
