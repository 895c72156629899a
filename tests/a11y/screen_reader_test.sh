#!/usr/bin/env bash
# Runs screen_reader_test.py in a session bus of its own (the script starts its own X server), so that nothing
# of the machine's desktop, or of another test running at the same time, is touched.
# usage: screen_reader_test.sh WALLET DEVNODE [--dump]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# No desktop settings: nothing in the session may write a settings file.
export GSETTINGS_BACKEND=memory
# A failed check gets a second, fresh session: the X server and the accessibility bus are shared machinery that
# a loaded machine can starve. A wallet fault fails both.
for attempt in 1 2; do
  dbus-run-session -- /usr/bin/python3 "$here/screen_reader_test.py" "$@" && exit 0
  echo "screen reader check: attempt $attempt failed" >&2
done
exit 1
