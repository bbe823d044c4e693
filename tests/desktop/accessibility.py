#!/usr/bin/python3
"""Quillbrook as a screen reader meets it, through AT-SPI.

Starts Xvfb, a private session bus (which starts the accessibility bus and its registry
when Qt asks for them) and Quillbrook on a copy of the demo prefix, then walks the
accessible tree with the AT-SPI client library and checks what a screen reader would say
and do: both buttons of the main window by name with a press action, the drive and
folder lists, the links, the ten recent labels, one list item per miniature of the
demo folder named by its file name; pressing a miniature applies that stationery (read
back from user.reg, and from the first recent label); pressing About opens the About
window, whose texts are there and whose Exit button closes it.

Usage: accessibility.py QUILLBROOK SOURCE_DIR
Exit status 0 when every check passes; each failed check is printed.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WAIT = 60  # seconds for anything to appear: the machine may be busy with other tests
FAILURES = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        FAILURES.append(what)
    return ok


def wait_for(probe, seconds=WAIT):
    end = time.monotonic() + seconds
    while True:
        try:
            value = probe()
        except Exception:  # the tree changes under us while windows open and close
            value = None
        if value or time.monotonic() > end:
            return value
        time.sleep(0.2)


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    if not number.strip():
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


def start_session_bus(env):
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                           start_new_session=True)
    address = bus.stdout.readline().decode().strip()
    if not address:
        raise RuntimeError("dbus-daemon did not start")
    return bus, address


def stationery_files(prefix):
    folder = os.path.join(prefix, "drive_c", "Program Files", "Common Files", "Microsoft Shared",
                          "Stationery")
    return sorted(n for n in os.listdir(folder)
                  if n.lower().endswith(".htm") or n.lower().endswith(".html"))


def registry_values(path, value):
    """Every value of that name in a Wine registry file, decoded: quoted text, or text
    stored as hex(1) (UTF-16), as Wine writes what it was given in the ANSI code page."""
    lines = open(path, encoding="latin-1").read().replace("\\\n  ", "").splitlines()
    out = []
    prefix = '"%s"=' % value
    for line in lines:
        if not line.startswith(prefix):
            continue
        data = line[len(prefix):]
        if data.startswith('"'):
            out.append(data[1:-1].replace("\\\\", "\\"))
        elif data.startswith("hex(1):"):
            raw = bytes(int(b, 16) for b in data[len("hex(1):"):].split(",") if b)
            out.append(raw.decode("utf-16-le").rstrip("\0"))
    return out


def main():
    app_path, source = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="qb-atspi-")
    prefix = os.path.join(work, "prefix")
    shutil.copytree(os.path.join(source, "assets", "demo", "prefix"), prefix, symlinks=True)
    processes = []
    try:
        xvfb, display = start_xvfb()
        processes.append(xvfb)
        env = dict(os.environ)
        for var in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY"):
            env.pop(var, None)
        env.update({
            "DISPLAY": display,
            "HOME": work,
            "XDG_CONFIG_HOME": os.path.join(work, "config"),
            "XDG_DATA_HOME": os.path.join(work, "data"),
            "XDG_CACHE_HOME": os.path.join(work, "cache"),
            "XDG_RUNTIME_DIR": work,
        })
        bus, address = start_session_bus(env)
        processes.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        app_env = dict(env, QUILLBROOK_PREFIX=prefix, QT_QPA_PLATFORM="xcb",
                       QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        app = subprocess.Popen([app_path], env=app_env, start_new_session=True)
        processes.append(app)
        # The client library finds the accessibility bus through the session bus.
        os.environ.update(env)
        run_checks(prefix, app)
    finally:
        for p in reversed(processes):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()
        shutil.rmtree(work, ignore_errors=True)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    return 0


def run_checks(prefix, app_process):
    import warnings
    try:
        import gi
        gi.require_version("Atspi", "2.0")
    except (ImportError, ValueError) as e:
        check(False, "the AT-SPI client library (python3-pyatspi, which scripts/setup installs): %s" % e)
        return
    # Debian 12's bindings call the action names' getter deprecated and offer no other.
    warnings.filterwarnings("ignore", category=DeprecationWarning)
    from gi.repository import Atspi, GLib

    def children(node):
        out = []
        for i in range(node.get_child_count()):
            c = node.get_child_at_index(i)
            if c is not None:
                out.append(c)
        return out

    def walk(node, depth=0):
        yield node
        if depth < 12:
            for c in children(node):
                yield from walk(c, depth + 1)

    def role(node):
        return node.get_role_name()

    def actions(node):
        if "Action" not in node.get_interfaces():
            return []
        return [Atspi.Action.get_action_name(node, i).lower() for i in range(Atspi.Action.get_n_actions(node))]

    def press(node):
        names = actions(node)
        return "press" in names and Atspi.Action.do_action(node, names.index("press"))

    def showing(node):
        return node.get_state_set().contains(Atspi.StateType.SHOWING)

    def application():
        desktop = Atspi.get_desktop(0)
        for a in children(desktop):
            if a.get_name() == "Quillbrook":
                a.set_cache_mask(Atspi.Cache.NONE)  # read everything afresh: it changes
                return a
        return None

    def window(app, title):
        for w in children(app):
            if w.get_name() == title and showing(w):
                return w
        return None

    files = stationery_files(prefix)
    app = wait_for(application)
    if not check(app is not None, "Quillbrook is on the accessibility bus"):
        return
    main = wait_for(lambda: window(app, "Quillbrook v. 2.0.5"))
    if not check(main is not None, "the main window is there by its caption"):
        return

    def list_items():
        grid = window(app, "Click to set as stationery")
        lists = [n for n in walk(grid) if role(n) == "list" and n.get_name() == "Stationery"] if grid else []
        if not lists:
            return None
        items = [c for c in children(lists[0]) if role(c) == "list item"]
        return items if len(items) == len(files) else None

    items = wait_for(list_items) or []
    names = sorted(i.get_name() for i in items)
    check(names == files, "one list item per miniature, named by its file name: %s" % names)
    check(all("press" in actions(i) for i in items), "every miniature has a press action")

    # Focus moves are announced: onto a miniature by its focus action, then to the next one
    # by the arrow key, as a screen reader hears them.
    focused = []
    listener = Atspi.EventListener.new(
        lambda e: e.detail1 == 1 and e.source is not None and focused.append(e.source.get_name()))
    listener.register("object:state-changed:focused")

    def heard(name, seconds=WAIT):
        context = GLib.MainContext.default()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            while context.iteration(False):
                pass
            if name in focused:
                return True
            time.sleep(0.05)
        return False

    # The splash, which a screen reader passes over, goes by itself after two seconds; until
    # then it is a window without a name.
    check(bool(wait_for(lambda: all(w.get_name() for w in children(app)))), "the splash has gone")
    grid = window(app, "Click to set as stationery")
    if len(items) >= 3 and grid is not None:
        first, second = items[1].get_name(), items[2].get_name()
        Atspi.Action.do_action(items[1], actions(items[1]).index("setfocus"))
        check(heard(first), "focusing the miniature of %s is announced: %s" % (first, focused))
        # The key goes to the window that has the keyboard: the thumbnail window, once active.
        check(bool(wait_for(lambda: grid.get_state_set().contains(Atspi.StateType.ACTIVE))),
              "the thumbnail window is the active one")
        focused.clear()
        subprocess.run(["xdotool", "key", "Right"], check=False)
        check(heard(second), "the Right key's move to %s is announced: %s" % (second, focused))
        check(items[2].get_state_set().contains(Atspi.StateType.SELECTED), "and that one is selected")
    listener.deregister("object:state-changed:focused")

    nodes = list(walk(main))
    for name in ("About", "Exit"):
        found = [n for n in nodes if role(n) == "push button" and n.get_name() == name]
        check(len(found) == 1 and "press" in actions(found[0]),
              "the %s button is a push button with a press action" % name)
    # A combo box is named by what it shows; what it is for is its description.
    check(any(role(n) == "combo box" and n.get_name().startswith("c:") and n.get_description() == "Drive"
              for n in nodes),
          "the drive list: %s" % [(role(n), n.get_name(), n.get_description()) for n in nodes if "combo" in role(n)])
    check(any(role(n) == "list" and n.get_name() == "Folder" and n.get_child_count() > 0 for n in nodes),
          "the folder list, with its folders")
    links = [n for n in nodes if role(n) == "link"]
    check(len(links) == 2 and all("press" in actions(n) for n in links)
          and "Help" in [n.get_name() for n in links], "both links, with a press action")

    def recent_labels():
        return [n for n in walk(main) if role(n) == "label" and n.get_description() == "Recent stationery"]

    recent = recent_labels()
    check([re.match(r"\d+", n.get_name() or "") and int(re.match(r"\d+", n.get_name()).group())
           for n in recent] == list(range(1, 11)), "the ten recent labels, numbered 1 to 10")

    # Apply a stationery that is not the current one through its list item's action.
    current = registry_values(os.path.join(prefix, "user.reg"), "Wide Stationery Name")
    target = next((i for i in items if not any(v.endswith("\\" + i.get_name()) for v in current)), None)
    if check(target is not None, "a miniature to apply"):
        name = target.get_name()
        press(target)

        user_reg = os.path.join(prefix, "user.reg")

        def applied():
            return any(v.endswith("\\" + name) for v in registry_values(user_reg, "Wide Stationery Name")) \
                and name in registry_values(user_reg, "File0")

        check(bool(wait_for(applied)), "pressing the miniature of %s applies it (user.reg): %s %s" % (
            name, registry_values(user_reg, "Wide Stationery Name"), registry_values(user_reg, "File0")))
        stem = name.rsplit(".", 1)[0]
        check(bool(wait_for(lambda: any(n.get_name() == "1. " + stem for n in recent_labels()))),
              "the first recent label now reads 1. %s" % stem)

    # About, by its button's action; then closed by its own Exit button.
    about_button = next(n for n in walk(main) if role(n) == "push button" and n.get_name() == "About")
    press(about_button)
    about = wait_for(lambda: window(app, "About Quillbrook"))
    if check(about is not None, "pressing About opens the About window"):
        texts = [n.get_name() for n in walk(about) if role(n) == "label"]
        check("Quillbrook" in texts and "Version 2.0.5" in texts
              and any(t.startswith("Easily browse and change your stationery") for t in texts),
              "the About window's texts: %s" % texts)
        buttons = {n.get_name(): n for n in walk(about) if role(n) == "push button"}
        check(set(buttons) == {"SysInfo", "Exit"}, "the About window's buttons: %s" % sorted(buttons))
        check(any(role(n) == "link" for n in walk(about)), "the About window's link")
        if "Exit" in buttons:
            press(buttons["Exit"])
            check(bool(wait_for(lambda: window(app, "About Quillbrook") is None)),
                  "its Exit button closes it")
    check(app_process.poll() is None, "Quillbrook still runs")


if __name__ == "__main__":
    sys.exit(main())
