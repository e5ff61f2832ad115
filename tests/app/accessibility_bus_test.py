#!/usr/bin/env python3
"""Drives the korvala program as a screen reader or a GUI test tool would: through the
accessibility bus (AT-SPI), with keys typed on a virtual X display.

The run: korvala starts on the shipped sample dictionary in a private home, with the sample
daily service; the test reads today's sign, searches "hello", opens it, saves it to the
favourites, finds it in the favourites by keyboard, opens Settings and closes it with Escape,
quits with Ctrl+Q, starts again and finds the favourite still there. On each main screen an
audit fails on any interactive control that has no name, and on a window that is not a window.

Run it inside an X display, for instance
    xvfb-run -a /usr/bin/python3 accessibility_bus_test.py --korvala build/test/bin/korvala \
        --daily-service build/test/bin/korvala-sample-daily-service
It starts a session bus of its own that offers the accessibility bus and nothing else: a keyring
offered there would put up a prompt that holds the keyboard. Keys and clicks go to the X server
through its test extension (XTest), as a person's would.
"""
import argparse
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

try:
    import pyatspi
except ImportError:  # the packages of scripts/packages.txt bring it
    print("accessibility_bus_test: python3-pyatspi is not installed", file=sys.stderr)
    sys.exit(1)

# Roles a learner acts on; each must carry a name.
INTERACTIVE = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_SLIDER,
    pyatspi.ROLE_LINK, pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM,
    pyatspi.ROLE_RADIO_MENU_ITEM, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_TABLE_CELL,
    pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TREE_ITEM,
}
try:  # AT-SPI 2.x spells the menu button role as a push-button-menu
    INTERACTIVE.add(pyatspi.ROLE_PUSH_BUTTON_MENU)
except AttributeError:
    pass
WINDOWS = {pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW, pyatspi.ROLE_DIALOG}

# X keysyms the test types; a printable ASCII character is its own keysym.
KEYSYMS = {
    "Return": 0xFF0D, "Escape": 0xFF1B, "Tab": 0xFF09, "Home": 0xFF50, "End": 0xFF57,
    "Up": 0xFF52, "Down": 0xFF54, "Left": 0xFF51, "Right": 0xFF53, "Control": 0xFFE3,
}

# The test's own session bus: the accessibility bus launcher and nothing else.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir={folder}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""
ACCESSIBILITY_BUS_SERVICE = "/usr/share/dbus-1/services/org.a11y.Bus.service"

class Failure(AssertionError):
    pass


def eventually(check, what, timeout=20.0):
    """Polls `check` until it gives something true; fails naming `what` after `timeout` s."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            result = check()
            if result:
                return result
        except Exception as error:  # an object gone from the bus between two calls
            last = error
        time.sleep(0.15)
    raise Failure(f"timed out waiting for {what}" + (f" (last error: {last})" if last else ""))


def children(acc):
    try:
        return [acc.getChildAtIndex(i) for i in range(acc.childCount)]
    except Exception:
        return []


def walk(acc, showing_only=True, depth=0):
    """The objects under `acc`, depth first; only those on screen unless told otherwise."""
    if acc is None or depth > 80:
        return
    try:
        states = acc.getState()
    except Exception:
        return
    if showing_only and depth > 0 and not states.contains(pyatspi.STATE_SHOWING):
        return
    yield acc
    for child in children(acc):
        yield from walk(child, showing_only, depth + 1)


def describe(acc):
    try:
        return f"{acc.getRoleName()} {acc.name!r}"
    except Exception:
        return "<gone>"


def path_of(acc):
    parts = []
    node = acc
    while node is not None and len(parts) < 30:
        parts.append(describe(node))
        try:
            node = node.parent
        except Exception:
            break
        if node is not None and node.getRole() == pyatspi.ROLE_APPLICATION:
            break
    return " < ".join(parts)


def dump(acc, out=sys.stderr, depth=0):
    for child in children(acc):
        try:
            if not child.getState().contains(pyatspi.STATE_SHOWING):
                continue
        except Exception:
            continue
        marks = "".join(mark for mark, state in (("*", pyatspi.STATE_FOCUSED),
                                                  ("+", pyatspi.STATE_SELECTED))
                        if has_state(child, state))
        print("  " * depth + describe(child) + (f" [{marks}]" if marks else ""), file=out)
        dump(child, out, depth + 1)


def find(root, role=None, name=None, startswith=None, predicate=None):
    for acc in walk(root):
        try:
            if role is not None and acc.getRole() != role:
                continue
            if name is not None and acc.name != name:
                continue
            if startswith is not None and not acc.name.startswith(startswith):
                continue
            if predicate is not None and not predicate(acc):
                continue
        except Exception:
            continue
        return acc
    return None


def find_all(root, role=None, predicate=None):
    found = []
    for acc in walk(root):
        try:
            if (role is None or acc.getRole() == role) and (predicate is None or predicate(acc)):
                found.append(acc)
        except Exception:
            continue
    return found


def has_state(acc, state):
    return acc.getState().contains(state)


def do_action(acc, *names):
    action = acc.queryAction()
    available = [action.getName(i) for i in range(action.nActions)]
    for wanted in names:
        if wanted in available:
            action.doAction(available.index(wanted))
            return
    raise Failure(f"{describe(acc)} offers none of {names}; it offers {available}")


class Input:
    """Keys and clicks through the X server's test extension."""

    def __init__(self):
        self.x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.xtest = ctypes.cdll.LoadLibrary("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        display = self.x11.XOpenDisplay(None)
        if not display:
            raise Failure("cannot open the X display")
        self.display = ctypes.c_void_p(display)

    def _keycode(self, keysym):
        code = self.x11.XKeysymToKeycode(self.display, ctypes.c_ulong(keysym))
        if not code:
            raise Failure(f"no key for keysym {keysym:#x}")
        return code

    def _press(self, keysym, down):
        self.xtest.XTestFakeKeyEvent(self.display, self._keycode(keysym), 1 if down else 0, 0)
        self.x11.XSync(self.display, 0)

    def key(self, name, times=1, control=False):
        keysym = KEYSYMS[name] if name in KEYSYMS else ord(name)
        for _ in range(times):
            if control:
                self._press(KEYSYMS["Control"], True)
            self._press(keysym, True)
            self._press(keysym, False)
            if control:
                self._press(KEYSYMS["Control"], False)
            time.sleep(0.15)

    def ctrl(self, name):
        self.key(name, control=True)
        time.sleep(0.2)

    def type(self, text):
        for char in text:
            self.key(char)
        time.sleep(0.2)

    def click(self, acc, twice=False):
        """A click (or a double click) at the middle of an object on screen."""
        extents = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if extents.width <= 0 or extents.height <= 0:
            raise Failure(f"{describe(acc)} is not on screen")
        x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
        self.xtest.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        for _ in range(2 if twice else 1):
            self.xtest.XTestFakeButtonEvent(self.display, 1, 1, 0)
            self.xtest.XTestFakeButtonEvent(self.display, 1, 0, 0)
            self.x11.XSync(self.display, 0)
            time.sleep(0.05)
        time.sleep(0.3)


class Korvala:
    """One run of the program in the test's home, seen on the bus."""

    def __init__(self, program, environment, log_path):
        self.log_path = log_path
        self.log = open(log_path, "a")
        self.process = subprocess.Popen([program], env=environment, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        eventually(lambda: self.said("korvala: ready") or self.ended(), "korvala to start", 60)
        if self.ended():
            raise Failure(f"korvala ended at start with {self.process.returncode}")
        self.app = eventually(self._find_app, "korvala on the accessibility bus", 30)

    def said(self, line):
        with open(self.log_path) as log:
            return line in log.read()

    def ended(self):
        return self.process.poll() is not None

    def _find_app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            try:
                if app is not None and app.get_process_id() == self.process.pid:
                    return app
            except Exception:
                continue
        return None

    def windows(self):
        return [w for w in children(self.app) if w is not None]

    def window(self, startswith):
        def shown():
            for w in self.windows():
                try:
                    if w.name.startswith(startswith) and has_state(w, pyatspi.STATE_SHOWING):
                        return w
                except Exception:
                    continue
            return None
        return eventually(shown, f"a window named {startswith!r}")

    def main_window(self):
        def shown():
            for w in self.windows():
                try:
                    if sidebar_of(w) is not None:
                        return w
                except Exception:
                    continue
            return None
        return eventually(shown, "the main window with its sidebar")

    def stop(self, timeout=15):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def sidebar_of(window):
    return find(window, pyatspi.ROLE_TREE) or find(window, pyatspi.ROLE_TREE_TABLE)


def sidebar_selection(window):
    """The name of the sidebar's selected place."""
    tree = sidebar_of(window)
    cell = selected_cell(window)
    return cell.name if cell is not None and cell is not tree else None


def audit(root, screen, problems):
    """Every interactive control on screen under `root` has a name; a window is a window."""
    for acc in walk(root):
        try:
            role = acc.getRole()
            states = acc.getState()
            interactive = role in INTERACTIVE or (
                role == pyatspi.ROLE_TEXT and states.contains(pyatspi.STATE_EDITABLE))
            if interactive and not acc.name.strip():
                problem = f"{screen}: unnamed {acc.getRoleName()} at {path_of(acc)}"
                if problem not in problems:
                    problems.append(problem)
            elif role == pyatspi.ROLE_FILLER and acc.parent is not None and \
                    acc.parent.getRole() == pyatspi.ROLE_APPLICATION:
                problems.append(f"{screen}: window {acc.name!r} is a filler, not a window")
        except Exception:
            continue


def selected_cell(window):
    tree = sidebar_of(window)
    return find(tree, predicate=lambda a: a is not tree and has_state(a, pyatspi.STATE_SELECTED))


def result_row(window, gloss):
    return find(window, startswith=gloss,
                predicate=lambda a: a.getRole() in (pyatspi.ROLE_LIST_ITEM,
                                                    pyatspi.ROLE_TABLE_CELL))


def run(options, home, environment):
    """The scenario; returns the problems found (a failed step raises)."""
    log_path = os.path.join(home, "korvala.log")
    service = subprocess.Popen([options.daily_service], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    address = service.stdout.readline().strip()
    if not address:
        raise Failure("the sample daily service did not start")
    environment["KORVALA_DAILY_SERVICE"] = address
    keys = Input()
    problems = []
    korvala = None
    try:
        # 1. Today's sign greets the learner; its gloss is a heading.
        korvala = Korvala(options.korvala, environment, log_path)
        main_window = korvala.main_window()
        if main_window.getRole() not in WINDOWS:
            problems.append(f"the main window is a {main_window.getRoleName()}")
        heading = eventually(lambda: find(main_window, pyatspi.ROLE_HEADING,
                                          predicate=lambda a: bool(a.name)),
                             "today's sign as a heading", 30)
        today = heading.name
        print(f"today's sign: {today}")
        eventually(lambda: find(main_window, predicate=lambda a: today in a.name and
                                a.getRole() == pyatspi.ROLE_PUSH_BUTTON and
                                has_state(a, pyatspi.STATE_FOCUSABLE)),
                   "a control that opens today's sign")
        audit(main_window, "Sign of the Day", problems)

        # Every place of the sidebar by keyboard: Home, then Down over the section headers.
        keys.click(selected_cell(main_window))
        keys.key("Home")
        eventually(lambda: sidebar_selection(main_window) == "Sign of the Day",
                   "Home to choose Sign of the Day")
        places = [sidebar_selection(main_window)]
        for _ in range(8):
            keys.key("Down")
            try:
                place = eventually(lambda: (sidebar_selection(main_window) or places[-1])
                                   if sidebar_selection(main_window) != places[-1] else None,
                                   "Down to move on", 3)
            except Failure:
                break  # the last place
            places.append(place)
            audit(main_window, place, problems)
        print("sidebar places by Down:", places)
        for wanted in ("Daily Challenge", "Practice", "Dictionary", "Recent", "Favourites"):
            if not any(p and p.startswith(wanted) for p in places):
                problems.append(f"Down in the sidebar never reached {wanted!r}: {places}")
        keys.key("Home")
        keys.type("d")
        time.sleep(0.4)
        keys.type("d")
        eventually(lambda: sidebar_selection(main_window) == "Dictionary",
                   "type-ahead 'd', 'd' to reach Dictionary past Daily Challenge")

        # The sidebar follows a selection made through the bus (a cell's action).
        tree = sidebar_of(main_window)
        recent = find(tree, predicate=lambda a: a is not tree and a.name == "Recent")
        if recent is None:
            problems.append("no sidebar row named Recent")
        else:
            try:
                tree.querySelection().selectChild(recent.getIndexInParent())
            except NotImplementedError:
                do_action(recent, "Toggle", "toggle", "Press", "press")
            try:
                eventually(lambda: sidebar_selection(main_window) == "Recent" and
                           korvala.said("korvala: showing Recent"),
                           "the sidebar to follow a selection through the bus", 10)
            except Failure as failure:
                problems.append(str(failure))

        # 2. Search "hello": Ctrl+F puts the keyboard in the search field.
        keys.ctrl("f")
        field = eventually(lambda: find(main_window, predicate=lambda a: a.getRole() in (
                                            pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT) and
                                        has_state(a, pyatspi.STATE_EDITABLE) and
                                        has_state(a, pyatspi.STATE_FOCUSED)),
                           "Ctrl+F to put the keyboard in the search field")
        keys.type("hello")
        eventually(lambda: result_row(main_window, "hello"), "a result row for hello")
        audit(main_window, "Dictionary with results", problems)
        # A result row's action (its first, Press) opens it as a click does: the sign shows.
        row = result_row(main_window, "hello")
        action = row.queryAction()
        if action.nActions == 0 or action.getName(0).lower() != "press":
            problems.append(f"the first action of {describe(row)} is not Press: "
                            f"{[action.getName(i) for i in range(action.nActions)]}")
        do_action(row, "Press", "press")
        eventually(lambda: korvala.said("korvala: showing sign 6351"),
                   "hello to open through its row's action", 15)
        eventually(lambda: find(main_window, pyatspi.ROLE_HEADING, name="hello"),
                   "the gloss of hello as a heading after the row's action", 15)
        keys.ctrl("f")
        # Down moves into the results, Up from the first row back into the field.
        keys.key("Down")
        try:
            eventually(lambda: not has_state(field, pyatspi.STATE_FOCUSED),
                       "Down in the search field to move into the results", 5)
            keys.key("Up")
            eventually(lambda: has_state(field, pyatspi.STATE_FOCUSED),
                       "Up from the first result back to the search field", 5)
        except Failure as failure:
            problems.append(str(failure))
            keys.ctrl("f")
        keys.key("Return")  # the first result opens in the pane
        eventually(lambda: korvala.said("korvala: showing sign 6351"), "hello to open", 15)
        eventually(lambda: find(main_window, pyatspi.ROLE_HEADING, name="hello"),
                   "the gloss of hello as a heading", 15)
        # Return on the row shown already leaves it in the pane: no window of its own.
        keys.key("Return")
        time.sleep(1.0)
        if any(w.name.startswith("hello") and has_state(w, pyatspi.STATE_SHOWING)
               for w in korvala.windows()):
            problems.append("Return on the result shown opened a window of its own")
        audit(main_window, "sign page", problems)

        # Menu buttons open their menu through their action; the menu is in the tree.
        for button_name in ("Share", "Add to List"):
            button = find(main_window, name=button_name,
                          predicate=lambda a: a.getRole() != pyatspi.ROLE_MENU_ITEM)
            if button is None:
                problems.append(f"no control named {button_name!r} on the sign page")
                continue
            try:
                do_action(button, "ShowMenu", "showMenu", "Press", "press")
                menu = eventually(lambda: find(button, pyatspi.ROLE_MENU) or
                                  find(button, pyatspi.ROLE_POPUP_MENU),
                                  f"the menu of {button_name!r} in the tree", 5)
                audit(menu, f"{button_name} menu", problems)
            except Failure as failure:
                problems.append(str(failure))
            keys.key("Escape")
            time.sleep(0.4)

        # 3. Save it: the favourite button's action, as a click.
        favourite = eventually(lambda: find(main_window, predicate=lambda a: a.getRole() in (
                                   pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX,
                                   pyatspi.ROLE_TOGGLE_BUTTON) and a.name == "Save this sign"),
                               "the favourite button")
        before = favourite.name
        do_action(favourite, "Press", "press", "Toggle", "toggle")
        eventually(lambda: favourite.name != before, "the favourite button to change")

        # 4. Find it in the favourites by keyboard: the sidebar's type-ahead.
        keys.click(selected_cell(main_window))
        keys.type("f")
        eventually(lambda: (sidebar_selection(main_window) or "").startswith("Favourites"),
                   "type-ahead 'f' to reach Favourites")
        eventually(lambda: result_row(main_window, "hello"), "hello among the favourites")
        audit(main_window, "Favourites", problems)

        # A sign window of its own (a double click on a saved sign) is a window; Ctrl+W
        # closes it.
        keys.click(result_row(main_window, "hello"), twice=True)
        try:
            sign_window = korvala.window("hello")
            if sign_window.getRole() not in WINDOWS:
                problems.append(f"a sign window is a {sign_window.getRoleName()}")
            audit(sign_window, "sign window", problems)
            keys.ctrl("w")
            eventually(lambda: not any(w.name.startswith("hello") and
                                       has_state(w, pyatspi.STATE_SHOWING)
                                       for w in korvala.windows()),
                       "Ctrl+W to close the sign window")
        except Failure as failure:
            problems.append(str(failure))

        # About, from Sign of the Day's toolbar: a window of its own; Escape closes it.
        keys.click(selected_cell(main_window))
        keys.key("Home")
        about_button = eventually(lambda: find(main_window, pyatspi.ROLE_PUSH_BUTTON,
                                               name="About"), "the About button")
        do_action(about_button, "Press", "press")
        try:
            about = eventually(lambda: next((w for w in korvala.windows()
                                             if w.getRole() in WINDOWS and
                                             w is not main_window and
                                             has_state(w, pyatspi.STATE_SHOWING) and
                                             find(w, pyatspi.ROLE_PUSH_BUTTON)), None),
                               "the About window")
            audit(about, "About", problems)
            keys.key("Escape")
            eventually(lambda: not has_state(about, pyatspi.STATE_SHOWING),
                       "Escape to close About")
        except Failure as failure:
            problems.append(str(failure))

        # 5. Settings is a window; Escape closes it.
        keys.click(selected_cell(main_window))
        keys.ctrl(",")
        settings = korvala.window("Settings")
        if settings.getRole() not in WINDOWS:
            problems.append(f"Settings is a {settings.getRoleName()}, not a window")
        audit(settings, "Settings", problems)
        keys.key("Escape")
        eventually(lambda: not any(w.name.startswith("Settings") and
                                   has_state(w, pyatspi.STATE_SHOWING)
                                   for w in korvala.windows()),
                   "Escape to close Settings")

        # 6. Quit with Ctrl+Q, start again, and the favourite is still there. (Without a window
        # manager nothing gives the main window the keyboard back: a click does.)
        keys.click(selected_cell(main_window))
        keys.ctrl("q")
        try:
            korvala.process.wait(20)
        except subprocess.TimeoutExpired:
            raise Failure("Ctrl+Q did not quit korvala")
        if korvala.process.returncode != 0:
            raise Failure(f"korvala quit with status {korvala.process.returncode}")
        korvala.stop()
        korvala = Korvala(options.korvala, environment, log_path)
        main_window = korvala.main_window()
        keys.click(eventually(lambda: selected_cell(main_window), "the sidebar after a restart"))
        keys.type("f")
        eventually(lambda: (sidebar_selection(main_window) or "").startswith("Favourites"),
                   "Favourites after the restart")
        eventually(lambda: result_row(main_window, "hello"),
                   "hello among the favourites after the restart")
    except Failure:
        if korvala is not None and korvala.app is not None:
            for window in korvala.windows():
                print(f"--- {describe(window)}", file=sys.stderr)
                dump(window)
        raise
    finally:
        if korvala is not None:
            korvala.stop()
        service.terminate()
        service.wait()
        if os.path.exists(log_path):
            with open(log_path) as log:
                said = log.read()
            if "Fix my children" in said:
                problems.append("a focusable object is not a child of its parent on the bus "
                                "(Qt: \"QAccessibleTable::indexOfChild Fix my children\")")
            if said.strip():
                print("--- korvala said:\n" + said, file=sys.stderr)
    return problems


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--korvala", required=True)
    arguments.add_argument("--daily-service", required=True)
    arguments.add_argument("--keep", action="store_true", help="keep the home folder")
    options = arguments.parse_args()
    if not os.environ.get("DISPLAY"):
        print("accessibility_bus_test: no X display (run it under xvfb-run)", file=sys.stderr)
        return 1
    home = tempfile.mkdtemp(prefix="korvala-atspi-")
    try:
        if os.environ.get("KORVALA_ATSPI_TEST_BUS") != home and \
                "KORVALA_ATSPI_TEST_BUS" not in os.environ:
            # Again, inside a session bus of the test's own.
            services = os.path.join(home, "services")
            os.makedirs(services)
            shutil.copy(ACCESSIBILITY_BUS_SERVICE, services)
            config = os.path.join(home, "session.conf")
            with open(config, "w") as out:
                out.write(BUS_CONFIG.format(folder=home, services=services))
            environment = dict(os.environ, KORVALA_ATSPI_TEST_BUS=home)
            return subprocess.call(["dbus-run-session", f"--config-file={config}", "--",
                                    sys.executable] + sys.argv, env=environment)
        environment = dict(os.environ)
        environment.pop("KORVALA_ATSPI_TEST_BUS", None)
        for variable, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"),
                                 ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                                 ("XDG_RUNTIME_DIR", "run"), ("KORVALA_GROUP_CONTAINER", "group")):
            path = os.path.join(home, folder)
            os.makedirs(path, mode=0o700)
            environment[variable] = path
        environment.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "KORVALA_RECORDER": "stub",
            "KORVALA_TRACE_NAVIGATION": "1",
        })
        environment.pop("QT_STYLE_OVERRIDE", None)
        try:
            problems = run(options, home, environment)
        except Failure as failure:
            print(f"FAILED: {failure}", file=sys.stderr)
            print("accessibility bus test: FAILED")
            return 1
        for problem in problems:
            print(f"PROBLEM: {problem}", file=sys.stderr)
        print("accessibility bus test:", "FAILED" if problems else "passed")
        return 1 if problems else 0
    finally:
        if options.keep:
            print(f"home kept at {home}")
        else:
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
