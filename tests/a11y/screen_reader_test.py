#!/usr/bin/python3
"""The wallet as a screen reader meets it: the real window on the accessibility bus, driven through it.

Run inside a session bus of its own (screen_reader_test.sh starts one). Starts Xvfb, the accessibility bus,
a demo devnode and the wallet, then finds the login controls by role and name, imports a phrase with the keyboard,
reads the dashboard balance from the tree and sends with the keyboard. With --dump it prints the tree (role, name)
of the login and send screens. Last, the wallet was started with core files allowed and is crashed with its wallet
loaded: it must leave no core (this is the one check that gets a wallet into the real window).

usage: screen_reader_test.py WALLET DEVNODE [--dump]
"""
import ctypes
import os
import random
import resource
import signal
import subprocess
import sys
import tempfile
import time

import Xlib.X
import Xlib.display
from Xlib import XK
from Xlib.ext import xtest
from gi.repository import GLib

# Imported once the accessibility bus runs: the library looks up the bus's address on import.
pyatspi = None

PHRASE = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"
RECIPIENT = "osv" + "ab" * 32
PR_SET_PDEATHSIG = 1
# X key symbols.
TAB, RETURN, SPACE, BACKSPACE, ESCAPE = 0xFF09, 0xFF0D, 0x20, 0xFF08, 0xFF1B


def pump():
    """Handles the bus's pending signals, which keep the library's cached tree and states current."""
    if pyatspi is None:
        return
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(what, probe, timeout=30.0, detail=None):
    """Polls probe() until it returns something true; fails the test with `what` (and what detail() says)
    after the timeout."""
    deadline = time.monotonic() + timeout
    while True:
        pump()
        try:
            value = probe()
        except AssertionError:
            raise
        except Exception:  # the tree changes under us while a screen is rebuilt
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}" + (f": {detail()}" if detail else ""))
        time.sleep(0.1)


def descendants(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find(app, role, name):
    for node in descendants(app):
        if node.getRoleName() == role and node.name == name:
            return node
    return None


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def tree_lines(app):
    frame = app.getChildAtIndex(0)
    lines = [f"{frame.getRoleName()}: {frame.name}"]
    for node in descendants(frame):
        if showing(node):
            lines.append(f"  {node.getRoleName()}: {node.name}")
    return lines


class Keyboard:
    """Presses keys as the X server's own keyboard would, through the X test extension on a connection of this
    script. The accessibility registry can synthesise keys too, but it queues them on its own connection: on
    fresh machines whole runs went by without one of them reaching the focused window."""

    def __init__(self):
        self.display = None

    def press(self, keysym):
        # A caller that runs several X servers, one after the other, gets a connection to the current one.
        if self.display is None or self.display.get_display_name() != os.environ["DISPLAY"]:
            self.display = Xlib.display.Display()
        code = self.display.keysym_to_keycode(keysym)
        assert code, f"no key for keysym {keysym:#x} on this X server"
        # A key whose unshifted symbol is another one (':' on ';', 'A' on 'a') is pressed with Shift held.
        shift = []
        if self.display.keycode_to_keysym(code, 0) != keysym:
            shift = [self.display.keysym_to_keycode(XK.XK_Shift_L)]
        for pressed in shift + [code]:
            xtest.fake_input(self.display, Xlib.X.KeyPress, pressed)
        for released in [code] + shift:
            xtest.fake_input(self.display, Xlib.X.KeyRelease, released)
        # The server has them once this returns, so keys pressed next come after them.
        self.display.sync()


KEYBOARD = Keyboard()


def key(keysym):
    KEYBOARD.press(keysym)


def type_text(text):
    # A printable Latin-1 character's keysym is its code point.
    for character in text:
        key(ord(character))


def focused(app):
    for node in descendants(app):
        if node.getState().contains(pyatspi.STATE_FOCUSED):
            return node
    return None


def die_with_this_process():
    """Run in each child before it starts: whatever ends this script ends the child too, so no X server or node
    outlives the test holding its output open."""
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def allow_cores():
    """Run in a child before it starts: core files as large as this machine lets anyone have them."""
    die_with_this_process()
    hard = resource.getrlimit(resource.RLIMIT_CORE)[1]
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))


def crash(process, directory):
    """Ends a child started in DIRECTORY with SIGSEGV; whether it dumped core, by its wait status or a file."""
    os.kill(process.pid, signal.SIGSEGV)
    # Looked at before the child is reaped: the wait status's core bit, then the reaping.
    info = os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
    process.wait()
    assert info.si_code in (os.CLD_KILLED, os.CLD_DUMPED) and info.si_status == signal.SIGSEGV, \
        f"not ended by SIGSEGV: code {info.si_code}, status {info.si_status}"
    return info.si_code == os.CLD_DUMPED or any(os.scandir(directory))


def displays_in_use():
    """Display numbers with a listening X socket anywhere in this network namespace, abstract ones included:
    another container's X server is invisible in /tmp but still answers there."""
    used = set()
    with open("/proc/net/unix") as sockets:
        for line in sockets:
            path = line.split()[-1]
            if "/tmp/.X11-unix/X" in path:
                used.add(path.rsplit("X", 1)[1])
    return used


def start_x_server(children):
    """Starts Xvfb on a display no one else uses and returns its number once it accepts connections."""
    for _ in range(5):
        used = displays_in_use()
        number = next(str(n) for n in random.sample(range(100, 1000), 900)
                      if str(n) not in used and not os.path.exists(f"/tmp/.X{n}-lock"))
        read_end, write_end = os.pipe()
        server = subprocess.Popen(["Xvfb", ":" + number, "-displayfd", str(write_end), "-screen", "0",
                                   "1024x900x24", "-nolisten", "tcp"], pass_fds=[write_end],
                                  stderr=subprocess.DEVNULL, preexec_fn=die_with_this_process)
        os.close(write_end)
        with os.fdopen(read_end) as ready:
            if ready.readline().strip() == number:  # written once the server accepts connections
                children.append(server)
                return number
        server.wait()  # the display was taken meanwhile: try another
    raise AssertionError("Xvfb did not start")


def focus_window(title):
    display = Xlib.display.Display()
    root = display.screen().root

    def find_window():
        for window in root.query_tree().children:
            if window.get_wm_name() == title and window.get_attributes().map_state == Xlib.X.IsViewable:
                return window
        return None

    window = wait_for(f"the X window {title!r}", find_window)
    window.set_input_focus(Xlib.X.RevertToParent, Xlib.X.CurrentTime)
    display.sync()


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def main():
    wallet_path, devnode_path = sys.argv[1], sys.argv[2]
    dump = "--dump" in sys.argv[3:]
    children = []
    wallet_log = None
    runtime_dir = tempfile.TemporaryDirectory(prefix="a11y-test-")
    # Where a crashed wallet, and a plain program crashed the same way, would leave their cores.
    wallet_dir = tempfile.TemporaryDirectory(prefix="a11y-wallet-")
    control_dir = tempfile.TemporaryDirectory(prefix="a11y-control-")
    try:
        # Our own X server, and our own runtime directory for the accessibility bus's socket, which is named after
        # the display.
        number = start_x_server(children)
        os.environ["DISPLAY"] = ":" + number
        wait_for("the X server", lambda: Xlib.display.Display().close() or True)
        os.environ["XDG_RUNTIME_DIR"] = runtime_dir.name

        children.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                         preexec_fn=die_with_this_process))
        # The wallet looks for the bus once, at start.
        wait_for("the accessibility bus", lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], capture_output=True).returncode == 0)
        global pyatspi
        import pyatspi
        node = subprocess.Popen([devnode_path, "--demo", "--sync-seconds", "0", "--port", "0"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                preexec_fn=die_with_this_process)
        children.append(node)
        url = node.stdout.readline().strip().removeprefix("ostrova-devnode listening on ")
        assert url.startswith("http://"), f"devnode did not start: {url!r}"

        # The bus says no screen reader runs (no desktop settings here); Qt is told to expose its tree anyway.
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        # A sanitizer build would catch the SIGSEGV of the crash check itself and exit instead.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "handle_segv=0"]))
        wallet_log = open(os.path.join(runtime_dir.name, "wallet.log"), "w+")
        desktop = pyatspi.Registry.getDesktop(0)
        app = None
        # Now and then, on this loaded machine, the wallet cannot open the fresh X server ("could not connect to
        # display") and ends at once; that is the environment, not the wallet, so it gets two more starts.
        for _ in range(3):
            wallet = subprocess.Popen([wallet_path, url], env=env, stderr=wallet_log, cwd=wallet_dir.name,
                                      preexec_fn=allow_cores)
            children.append(wallet)

            def registered():
                if wallet.poll() is not None:
                    return "ended"
                apps = (desktop.getChildAtIndex(i) for i in range(desktop.childCount))
                return next((a for a in apps if a is not None and a.name == os.path.basename(wallet_path)), None)

            app = wait_for("the wallet on the accessibility bus", registered)
            if app != "ended":
                break
        assert app != "ended", "the wallet did not start"

        # Login: every control by role and name.
        server = wait_for("the Server URL field", lambda: find(app, "text", "Server URL"))
        phrase = find(app, "text", "Recovery phrase")
        assert phrase is not None, "no Recovery phrase field"
        for name in ("Import Wallet", "Create New Wallet"):
            assert find(app, "push button", name) is not None, f"no {name} button"
        assert find(app, "push button", "I Have Saved My Phrase") is None, "a hidden button is on the tree"
        if dump:
            print("login screen:\n" + "\n".join(tree_lines(app)), flush=True)

        # No window manager runs here: do its part and give the new window the input focus.
        focus_window("Ostrova Wallet")

        # The server field holds the focus when the window opens.
        frame = app.getChildAtIndex(0)
        wait_for("the window active", lambda: frame.getState().contains(pyatspi.STATE_ACTIVE))
        wait_for("focus in the Server URL field", lambda: focused(app) == server)
        # Emptied, the field lets the wallet use its command-line argument: the devnode.
        def emptied():
            if text_of(server) == "":
                return True
            key(BACKSPACE)
            return False

        wait_for("the server field emptied", emptied, detail=lambda: (
            f"text {text_of(server)!r}, focused {focused(app) and focused(app).name!r}, "
            f"window states {[str(state) for state in frame.getState().getStates()]}"))
        key(TAB)
        wait_for("focus in the phrase field", lambda: focused(app) == phrase)
        type_text(PHRASE)
        wait_for("the phrase typed", lambda: text_of(phrase) == PHRASE)
        # Typed keys arrive in order, so one check after the last field is enough for the send form.
        key(RETURN)

        # Dashboard: the balance follows its label; the refresh tick fills it within 5 s.
        label = wait_for("the dashboard", lambda: find(app, "label", "XVA Balance"), timeout=30)
        parent = label.parent

        def balance():
            index = label.getIndexInParent()
            return parent.getChildAtIndex(index + 1).name

        wait_for("the demo balance", lambda: balance() == "1000.0000", timeout=30)
        print(f"dashboard balance read from the tree: {balance()}", flush=True)

        # Copy, then the Receive and Send shortcuts; Space opens the send screen with the recipient focused.
        for _ in range(3):
            key(TAB)
        wait_for("focus on the Send shortcut", lambda: focused(app) is not None and focused(app).name == "Send")
        key(SPACE)
        recipient = wait_for("the send screen", lambda: find(app, "text", "Recipient Address"))
        wait_for("focus in the recipient field", lambda: focused(app) == recipient)
        type_text(RECIPIENT)
        key(TAB)
        type_text("2.5")
        key(TAB)
        type_text("read aloud")
        wait_for("the memo typed", lambda: text_of(find(app, "text", "Memo (optional)")) == "read aloud")
        key(RETURN)
        wait_for("the send's outcome", lambda: find(app, "alert", "Transaction sent!"), timeout=30)
        print("send status read from the tree: Transaction sent!", flush=True)
        if dump:
            print("send screen:\n" + "\n".join(tree_lines(app)), flush=True)

        # The new balance arrives with a later tick.
        key(ESCAPE)
        label = wait_for("the dashboard again", lambda: find(app, "label", "XVA Balance"))
        parent = label.parent
        wait_for("the balance after the send", lambda: balance() == "997.5000", timeout=30)

        # A crash now, with the key and the phrase in memory, must leave no core although core files are
        # allowed. The plain program shows whether this machine writes cores at all.
        control = subprocess.Popen(["sleep", "60"], cwd=control_dir.name, preexec_fn=allow_cores)
        machine_dumps = crash(control, control_dir.name)
        assert not crash(wallet, wallet_dir.name), "the crashed wallet left a core"
        print("crashed with a wallet loaded: no core (a plain program crashed the same way "
              + ("leaves one)" if machine_dumps else "leaves none here either)"), flush=True)
        print("OK", flush=True)
        return 0
    except Exception:
        if wallet_log is not None:
            wallet_log.seek(0)
            print("wallet's standard error:\n" + wallet_log.read(), flush=True)
        raise
    finally:
        for child in reversed(children):
            child.terminate()
        for child in children:
            try:
                child.wait(timeout=10)
            except subprocess.TimeoutExpired:
                child.kill()
        for directory in (runtime_dir, wallet_dir, control_dir):
            directory.cleanup()


if __name__ == "__main__":
    sys.exit(main())
