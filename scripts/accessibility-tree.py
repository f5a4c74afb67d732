#!/usr/bin/python3
"""Reads the running demo as a screen reader does, through the AT-SPI bus, and presses what it names.

  accessibility-tree.py dump [name] [depth]   the tree from the first object whose name holds `name`
  accessibility-tree.py find <name>           every object of that exact name, with its parent
  accessibility-tree.py focused               the objects that have the focus
  accessibility-tree.py act <name> <action>   does the action (Press, SetFocus, Toggle...) of the first

Each line is an object: its role, name, box on the screen, actions, description and states.

Qt exports its tree only while the desktop's accessibility bus (org.a11y.Bus, at-spi2-core's bus
launcher) is on the session bus and a screen reader is on, or when it is told to always:

  apt-get install at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 scripts/run-demo.sh <build> <prefix>

The demo runs on a bus of its own (dbus-run-session), on which nothing starts the bus launcher; Qt
waits for it to appear, and this script's first question starts it, so the first run may find no
application and the next ones find Mirelo. The script takes the demo's session bus from the process
whose number the demo keeps, under ${XDG_DATA_HOME:-~/.local/share}/mirelo-demo (MIRELO_DEMO_STATE
names another folder). Run it with the system's python3, which has the AT-SPI bindings.
"""
import os
import sys


def demo_bus():
    state = os.environ.get('MIRELO_DEMO_STATE') or os.path.join(
        os.environ.get('XDG_DATA_HOME') or os.path.expanduser('~/.local/share'), 'mirelo-demo')
    with open(os.path.join(state, 'mirelo.pid')) as pid:
        with open('/proc/%s/environ' % pid.read().strip(), 'rb') as environ:
            for entry in environ.read().split(b'\0'):
                if entry.startswith(b'DBUS_SESSION_BUS_ADDRESS='):
                    return entry.split(b'=', 1)[1].decode()
    sys.exit('the demo has no session bus')


os.environ['DBUS_SESSION_BUS_ADDRESS'] = demo_bus()
import pyatspi  # noqa: E402 (reads the bus address when it loads)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == 'Mirelo':
            return app
    sys.exit('Mirelo is not on the accessibility bus yet; run again in a moment')


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def describe(node, depth=0):
    box = ''
    if 'Component' in pyatspi.utils.listInterfaces(node):
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        box = ' %d,%d %dx%d' % (extents.x, extents.y, extents.width, extents.height)
    shown = (pyatspi.STATE_FOCUSABLE, pyatspi.STATE_FOCUSED, pyatspi.STATE_SHOWING, pyatspi.STATE_CHECKED)
    states = [pyatspi.stateToString(state) for state in node.getState().getStates() if state in shown]
    return '%s%s %r%s %s %r %s' % ('  ' * depth, node.getRoleName(), node.name, box, actions(node),
                                  node.description, states)


def dump(node, depth, limit):
    print(describe(node, depth))
    if depth < limit:
        for child in node:
            if child is not None:
                dump(child, depth + 1, limit)


def named(root, name, exact=True):
    return pyatspi.utils.findAllDescendants(
        root, lambda node: node is not None and (node.name == name if exact else name in (node.name or '')))


def main(arguments):
    if not arguments:
        sys.exit(__doc__)
    app = application()
    command = arguments[0]
    if command == 'dump':
        root = app
        if len(arguments) > 1 and arguments[1]:
            found = named(app, arguments[1], exact=False)
            if not found:
                sys.exit('nothing is named %r' % arguments[1])
            root = found[0]
        dump(root, 0, int(arguments[2]) if len(arguments) > 2 else 60)
    elif command == 'find' and len(arguments) == 2:
        for node in named(app, arguments[1]):
            print(describe(node), '<', node.parent.getRoleName(), repr(node.parent.name))
    elif command == 'focused':
        for node in pyatspi.utils.findAllDescendants(
                app, lambda node: node is not None and node.getState().contains(pyatspi.STATE_FOCUSED)):
            print(describe(node))
    elif command == 'act' and len(arguments) == 3:
        found = named(app, arguments[1])
        if not found:
            sys.exit('nothing is named %r' % arguments[1])
        # Said before the action: a followed link may take its object away.
        print(describe(found[0]))
        action = found[0].queryAction()
        for i in range(action.nActions):
            if action.getName(i) == arguments[2]:
                sys.exit(0 if action.doAction(i) else 'the action was refused')
        sys.exit('it has no action %r' % arguments[2])
    else:
        sys.exit(__doc__)


main(sys.argv[1:])
