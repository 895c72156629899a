#!/usr/bin/env bash
# Runs screen_reader_test.py in a session bus of its own (the script starts its own X server), so that nothing
# of the machine's desktop, or of another test running at the same time, is touched.
# usage: screen_reader_test.sh WALLET DEVNODE [--dump]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# No desktop settings: nothing in the session may write a settings file.
export GSETTINGS_BACKEND=memory
exec dbus-run-session -- /usr/bin/python3 "$here/screen_reader_test.py" "$@"
