#!/usr/bin/python3
"""Ends the real window with SIGTERM in the middle of a flow, RUNS times: during a login, a send in flight, a
history load or mining, the flow and the moment picked at random. Every run must end by SIGTERM or with status 0;
anything else (SIGABRT, SIGSEGV, another status, still running 20 s after the signal) is a fault. The node delays
every answer by DELAY ms, so the login's, the send's and the history's requests are in flight when the signal
comes. The window is driven through the accessibility bus as a screen reader user would (the helpers of
tests/a11y/screen_reader_test.py). Not part of CI: several minutes of runs.

Run inside a session bus of its own: dbus-run-session -- python3 sigterm_flows.py WALLET DEVNODE [RUNS [DELAY_MS]]
"""
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

# Nothing is left behind in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "a11y"))
import screen_reader_test as reader  # noqa: E402

FLOWS = ("login", "send", "history", "mining")


def press(app, name):
    """Presses the showing push button NAME through its accessible action."""
    def button():
        node = reader.find(app, "push button", name)
        return node if node is not None and reader.showing(node) else None

    reader.wait_for(f"the {name!r} button", button).queryAction().doAction(0)


def log_in(app):
    server = reader.wait_for("the Server URL field", lambda: reader.find(app, "text", "Server URL"))
    phrase = reader.find(app, "text", "Recovery phrase")
    reader.focus_window("Ostrova Wallet")
    frame = app.getChildAtIndex(0)
    reader.wait_for("the window active", lambda: frame.getState().contains(reader.pyatspi.STATE_ACTIVE))

    def emptied():
        if reader.text_of(server) == "":
            return True
        reader.key(reader.BACKSPACE)
        return False

    reader.wait_for("the server field emptied", emptied)
    reader.key(reader.TAB)
    reader.wait_for("focus in the phrase field", lambda: reader.focused(app) == phrase)
    reader.type_text(reader.PHRASE)
    reader.wait_for("the phrase typed", lambda: reader.text_of(phrase) == reader.PHRASE)
    reader.key(reader.RETURN)


def drive(app, flow):
    """Takes the window to the start of FLOW's slow part and returns how long to wait before the signal."""
    log_in(app)
    if flow == "login":
        return random.uniform(0, 2)
    reader.wait_for("the dashboard", lambda: reader.find(app, "label", "XVA Balance"), timeout=60)
    if flow == "history":
        press(app, "History")
        return random.uniform(0, 2)
    if flow == "mining":
        press(app, "Miner")
        press(app, "Start Mining")
        return random.uniform(0, 4)
    press(app, "Send")
    recipient = reader.wait_for("the recipient field", lambda: reader.find(app, "text", "Recipient Address"))
    reader.wait_for("focus in the recipient field", lambda: reader.focused(app) == recipient)
    reader.type_text(reader.RECIPIENT)
    reader.key(reader.TAB)
    reader.type_text("2.5")
    reader.key(reader.RETURN)
    return random.uniform(0, 2)


def main():
    wallet_path, devnode_path = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    delay = sys.argv[4] if len(sys.argv) > 4 else "1000"
    children = []
    runtime_dir = tempfile.TemporaryDirectory(prefix="sigterm-flows-")
    try:
        number = reader.start_x_server(children)
        os.environ["DISPLAY"] = ":" + number
        reader.wait_for("the X server", lambda: reader.Xlib.display.Display().close() or True)
        os.environ["XDG_RUNTIME_DIR"] = runtime_dir.name
        children.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                         preexec_fn=reader.die_with_this_process))
        reader.wait_for("the accessibility bus", lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], capture_output=True).returncode == 0)
        import pyatspi
        reader.pyatspi = pyatspi
        node = subprocess.Popen([devnode_path, "--demo", "--sync-seconds", "0", "--port", "0", "--delay-ms", delay],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                preexec_fn=reader.die_with_this_process)
        children.append(node)
        url = node.stdout.readline().strip().removeprefix("ostrova-devnode listening on ")
        assert url.startswith("http://"), f"devnode did not start: {url!r}"
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        desktop = pyatspi.Registry.getDesktop(0)

        counts = {"signal": 0, "clean": 0, "fault": 0, "not driven": 0}
        per_flow = {flow: 0 for flow in FLOWS}
        for run in range(1, runs + 1):
            flow = random.choice(FLOWS)
            log = tempfile.TemporaryFile("w+")
            wallet = subprocess.Popen([wallet_path, url], env=env, stdout=log, stderr=subprocess.STDOUT,
                                      preexec_fn=reader.die_with_this_process)

            def registered():
                if wallet.poll() is not None:
                    return "ended"
                apps = (desktop.getChildAtIndex(i) for i in range(desktop.childCount))
                return next((a for a in apps if a is not None and a.name == os.path.basename(wallet_path)
                             and a.get_process_id() == wallet.pid), None)

            try:
                app = reader.wait_for("the wallet on the accessibility bus", registered, timeout=60)
                if app == "ended":
                    raise AssertionError("the wallet ended by itself")
                pause = drive(app, flow)
            except AssertionError as error:
                # The driver lost its way (a synthesised key lost on a loaded machine): the signal still
                # comes, at a moment of that flow's way in rather than of the flow itself.
                print(f"run {run} ({flow}): not driven to the end: {error}", flush=True)
                counts["not driven"] += 1
                pause = 0
            time.sleep(pause)
            wallet.send_signal(signal.SIGTERM)
            try:
                status = wallet.wait(timeout=20)
            except subprocess.TimeoutExpired:
                wallet.kill()
                wallet.wait()
                status = None
            print(f"run {run} ({flow}, signal {pause:.2f} s in): "
                  + ("still running" if status is None else f"status {status}"), flush=True)
            if status == -signal.SIGTERM:
                counts["signal"] += 1
            elif status == 0:
                counts["clean"] += 1
            else:
                counts["fault"] += 1
                log.seek(0)
                print(f"run {run} ({flow}, signal {pause:.2f} s in): "
                      + ("still running 20 s after SIGTERM" if status is None else f"ended with {status}")
                      + "\n" + log.read(), flush=True)
            per_flow[flow] += 1
            log.close()
        print(f"{runs} runs ({', '.join(f'{n} {f}' for f, n in per_flow.items())}): {counts['signal']} ended by "
              f"SIGTERM, {counts['clean']} with status 0, {counts['fault']} otherwise; {counts['not driven']} not "
              f"driven to their flow's slow part", flush=True)
        return 0 if counts["fault"] == 0 else 1
    finally:
        for child in reversed(children):
            child.terminate()
        for child in children:
            try:
                child.wait(timeout=10)
            except subprocess.TimeoutExpired:
                child.kill()
        runtime_dir.cleanup()


if __name__ == "__main__":
    sys.exit(main())
