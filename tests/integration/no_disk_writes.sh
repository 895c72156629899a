#!/usr/bin/env bash
# The wallet writes nothing to disk: run the window under strace and fail on any call that creates, opens for
# writing, renames or removes a file, or binds a socket to a path, outside /dev, /proc and /sys (calls that
# failed wrote nothing). It runs on the offscreen platform, where no graphics stack loads, and on a real X
# server (Xvfb with GLX, inside a session bus as a desktop has one) with the renderer the wallet picks there
# and with OpenGL forced, which loads the GL driver and its shader machinery.
# Caches are often written when a program ends, so on X the window is closed as a user closes it.
# usage: no_disk_writes.sh WALLET_BINARY CLOSE_WINDOW_BINARY [SECONDS]
set -euo pipefail
wallet=$1
close_window=$2
seconds=${3:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime" "$work/home"

traced_calls=open,openat,openat2,creat,mkdir,mkdirat,mknod,mknodat,rename,renameat,renameat2,unlink,unlinkat,rmdir,truncate,link,linkat,symlink,symlinkat,bind
failed=0

# check NAME [ENV=VALUE...] -- WRAPPER... : runs the wallet under strace inside the wrapper commands.
check() {
  local name=$1 trace="$work/$1.trace" out="$work/$1.out"
  shift
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  # A desktop session provides XDG_RUNTIME_DIR; without one Qt would create its own under /tmp. A home of
  # its own makes any cache a creation, never a quiet reuse of an earlier run's files.
  local traced=(strace -f -qq -o "$trace" -e trace="$traced_calls" "$wallet" "${wallet_args[@]}" http://127.0.0.1:9)
  if [ $# -eq 0 ]; then
    env HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" "${envs[@]}" \
      timeout -s INT "$seconds" "${traced[@]}" >"$out" 2>&1 || true
  else
    # The wallet is closed through its window after SECONDS; only if that fails is it interrupted.
    env HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" "${envs[@]}" "$@" bash -c '
      close_window=$1 seconds=$2; shift 2
      "$@" & traced=$!
      sleep "$seconds"
      if "$close_window" "Ostrova Wallet" 5; then
        for _ in $(seq 100); do kill -0 "$traced" 2>/dev/null || break; sleep 0.1; done
      fi
      if kill -0 "$traced" 2>/dev/null; then echo "the window did not close; interrupted"; kill -INT "$traced"; fi
      wait "$traced"' closing "$close_window" "$seconds" "${traced[@]}" >"$out" 2>&1 || true
    if grep -q 'did not close' "$out"; then
      echo "$name: the wallet did not end when its window was closed"; cat "$out"; failed=1
    fi
  fi

  if ! grep -q 'openat' "$trace" 2>/dev/null; then
    echo "$name: no trace recorded"; cat "$out"; failed=1; return
  fi
  local writes
  writes=$(grep -E 'O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_TMPFILE|creat\(|mkdir|mknod|rename|unlink|rmdir|truncate\(|link\(|linkat\(|symlink|sun_path="/' "$trace" \
    | grep -vE '^[0-9]+ +bind\(.*sa_family=AF_INET' | grep -vE '"/(dev|proc|sys)/' | grep -vE '= -1 E[A-Z]+' || true)
  if [ -n "$writes" ]; then
    echo "$name: the wallet touched the disk:"
    echo "$writes"
    failed=1
  else
    echo "$name: no disk writes in $(wc -l <"$trace") traced file calls ($(sed -nE 's/^[0-9]+ +([a-z0-9_]+)\(.*/\1/p' "$trace" | sort | uniq -c | awk '{printf "%s%s %s", sep, $2, $1; sep=", "}'))"
  fi
  if [ -n "${expect_opened:-}" ] && ! grep -qE "$expect_opened" "$trace"; then
    echo "$name: nothing matching $expect_opened was opened, so this run proves nothing about it"; cat "$out"
    failed=1
  fi
}

wallet_args=()
expect_opened='' check offscreen QT_QPA_PLATFORM=offscreen --

if command -v xvfb-run >/dev/null && command -v dbus-run-session >/dev/null; then
  x11=(dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX")
  wallet_args=()
  expect_opened='' check x11-auto QT_QPA_PLATFORM=xcb -- "${x11[@]}"
  # The driver's shader cache and Qt's pipeline cache only come into play once OpenGL renders.
  wallet_args=(--renderer=opengl)
  expect_opened='_dri\.so"' check x11-opengl QT_QPA_PLATFORM=xcb -- "${x11[@]}"
else
  echo "xvfb-run or dbus-run-session missing (scripts/setup installs them)"
  failed=1
fi
exit "$failed"
