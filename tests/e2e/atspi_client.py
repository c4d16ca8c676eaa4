#!/usr/bin/env python3
"""A screen reader's view of a program, through pyatspi (what Orca reads with).

  atspi_client.py tree APP            prints the tree of the application APP
  atspi_client.py apps                prints the names of every application
  atspi_client.py act APP ROLE NAME   does the one action of the object of
                                      that role and name in APP's tree

One line per object, indented by depth: its role, its name, the states a
screen reader announces (active, modal, focusable, focused), its text and
its actions. Exits 1 when APP (or the object) is not there, 2 on misuse.
"""
import json
import sys

import pyatspi

# The states a screen reader announces, in this order.
STATES = [
    ("active", pyatspi.STATE_ACTIVE),
    ("modal", pyatspi.STATE_MODAL),
    ("focusable", pyatspi.STATE_FOCUSABLE),
    ("focused", pyatspi.STATE_FOCUSED),
]


# AT-SPI 2.56 (Debian 13) names a push button's role "button"; the trees
# give each role the name it has had since AT-SPI began, from the role itself,
# so that the same tree reads the same on every release.
ROLE_NAMES = {
    pyatspi.ROLE_PUSH_BUTTON: "push button",
}


def role_name(obj):
    return ROLE_NAMES.get(obj.getRole(), obj.getRoleName())


def applications():
    desktop = pyatspi.Registry.getDesktop(0)
    return [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]


def find_application(name):
    for app in applications():
        if app is not None and app.name == name:
            return app
    return None


def describe(obj):
    """One object's line: role, name, announced states, text, actions."""
    line = "%s %s" % (role_name(obj), json.dumps(obj.name))
    states = obj.getState()
    shown = [word for word, state in STATES if states.contains(state)]
    if shown:
        line += " [%s]" % ", ".join(shown)
    try:
        text = obj.queryText()
        line += " text=%s" % json.dumps(text.getText(0, -1))
    except NotImplementedError:
        pass
    try:
        action = obj.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if names:
            line += " actions=%s" % ",".join(names)
    except NotImplementedError:
        pass
    return line


def print_tree(obj, depth=0):
    print("  " * depth + describe(obj))
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            print_tree(child, depth + 1)


def find(obj, role, name):
    if role_name(obj) == role and obj.name == name:
        return obj
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        found = find(child, role, name) if child is not None else None
        if found is not None:
            return found
    return None


def main(argv):
    if len(argv) == 2 and argv[1] == "apps":
        for app in applications():
            if app is not None:
                print(app.name)
        return 0
    if len(argv) == 3 and argv[1] == "tree":
        app = find_application(argv[2])
        if app is None:
            print("no application %s" % json.dumps(argv[2]), file=sys.stderr)
            return 1
        print_tree(app)
        return 0
    if len(argv) == 5 and argv[1] == "act":
        app = find_application(argv[2])
        target = find(app, argv[3], argv[4]) if app is not None else None
        if target is None:
            print("no %s %s in %s" % (argv[3], json.dumps(argv[4]), json.dumps(argv[2])), file=sys.stderr)
            return 1
        return 0 if target.queryAction().doAction(0) else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
