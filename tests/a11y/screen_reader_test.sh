#!/usr/bin/env bash
# Runs screen_reader_test.py in a session bus of its own (the script starts its own X server), so that nothing
# of the machine's desktop, or of another test running at the same time, is touched.
# usage: screen_reader_test.sh WALLET DEVNODE [--dump]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# No desktop settings: nothing in the session may write a settings file.
export GSETTINGS_BACKEND=memory
# Keys are synthesised through the accessibility registry and the X test extension; on a loaded machine they
# were seen, about once in fifteen runs, never to reach the focused window of an active, focused field. The
# whole check gets a second, fresh session then; a wallet fault fails both.
for attempt in 1 2; do
  dbus-run-session -- /usr/bin/python3 "$here/screen_reader_test.py" "$@" && exit 0
  echo "screen reader check: attempt $attempt failed" >&2
done
exit 1
