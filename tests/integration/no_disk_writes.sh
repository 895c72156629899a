#!/usr/bin/env bash
# The wallet writes nothing to disk: run the window under strace and fail on any call that creates, opens for
# writing, renames or removes a file, or binds a socket to a path, outside /dev, /proc and /sys (calls that
# failed wrote nothing). It runs on the offscreen platform, where no graphics stack loads, and on a real X
# server (Xvfb with GLX, inside a session bus as a desktop has one) with the renderer the wallet picks there
# and with OpenGL forced, which loads the GL driver and its shader machinery.
# Caches are often written when a program ends, so on X the window is closed as a user closes it, once it is
# on screen and has been shown for SECONDS; offscreen the wallet is asked to end with SIGTERM after SECONDS.
# Each stage has LIMIT seconds for each of its steps (the window to show, the wallet to end once asked); a
# stage that runs out says which stage and step, shows the wallet's output and the last traced calls, ends
# the wallet with SIGKILL and fails.
# The programs also take write access away from themselves through the kernel, so every call that would
# write must fail, /proc and /sys included: only the devices the sandbox leaves writable (/dev/null, the
# terminal, the GPU's nodes) may be opened for writing. While they run, every thread of the window and of
# ostrova-cli has no new privileges and a seccomp filter.
# usage: no_disk_writes.sh WALLET_BINARY CLOSE_WINDOW_BINARY CLI_BINARY [SECONDS [LIMIT]]
set -euo pipefail
wallet=$1
close_window=$2
cli=$3
seconds=${4:-5}
limit=${5:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime" "$work/home"

# Without a seccomp filter strace stops every thread at every system call, traced or not; llvmpipe's threads
# hand work to each other through futexes, so a loaded machine then takes many seconds to draw a frame.
strace_filter=()
strace --seccomp-bpf -f -qq -o /dev/null -e trace=openat true 2>/dev/null && strace_filter=(--seccomp-bpf)
traced_calls=open,openat,openat2,creat,mkdir,mkdirat,mknod,mknodat,rename,renameat,renameat2,unlink,unlinkat,rmdir,truncate,link,linkat,symlink,symlinkat,bind
failed=0

# Runs inside the stage's wrappers (the session bus, the X server): starts the traced wallet, ends it the
# stage's way and waits for it. strace is a background job of a non-interactive shell, so it ignores SIGINT
# and SIGTERM and would not pass them on: every signal goes to the wallet itself, a child of strace. Writes
# "stage-step: STEP" and "stage-failed: WHY" lines the caller looks for.
# usage: (bash) -c "$run_wallet" run_wallet CLOSE_WINDOW|"" SECONDS LIMIT TRACED_COMMAND...
run_wallet='
close_window=$1 seconds=$2 limit=$3; shift 3
started=$(date +%s%N)
ms() { echo $(( ($(date +%s%N) - started) / 1000000 )); }
"$@" & traced=$!
children() { cat /proc/"$1"/task/*/children 2>/dev/null || true; }
wallet_pid() { local pids; pids=$(children "$traced"); echo ${pids%% *}; }
descendants() { local pid; for pid in $(children "$1"); do echo "$pid"; descendants "$pid"; done; }
# Waits up to LIMIT seconds for strace to end; true when it did.
ended_within_limit() {
  local rounds=$(( limit * 10 ))
  while [ "$rounds" -gt 0 ] && kill -0 "$traced" 2>/dev/null; do sleep 0.1; rounds=$(( rounds - 1 )); done
  ! kill -0 "$traced" 2>/dev/null
}
give_up() {
  echo "stage-failed: $1 (after $(ms) ms)"
  local pids; pids=$(descendants "$traced")
  [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
  if ! ended_within_limit; then kill -KILL "$traced" 2>/dev/null || true; fi
  wait "$traced" || true
  exit 1
}
if [ -n "$close_window" ]; then
  echo "stage-step: window shown"
  "$close_window" "Ostrova Wallet" "$limit" "$seconds" || give_up "the window was not shown, or did not go when closed"
  echo "stage-step: wallet ends after its window closed ($(ms) ms)"
  ended_within_limit || give_up "the wallet did not end within ${limit} s of its window closing"
else
  sleep "$seconds"
  echo "stage-step: wallet ends on SIGTERM ($(ms) ms)"
  pid=$(wallet_pid)
  [ -n "$pid" ] || give_up "the wallet was not running after ${seconds} s"
  kill -TERM "$pid"
  ended_within_limit || give_up "the wallet did not end within ${limit} s of SIGTERM"
fi
wait "$traced" || true
echo "stage-step: ended ($(ms) ms)"
'

# check NAME [ENV=VALUE...] -- WRAPPER... : runs the wallet under strace inside the wrapper commands.
check() {
  local name=$1 trace="$work/$1.trace" out="$work/$1.out"
  shift
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  # A desktop session provides XDG_RUNTIME_DIR; without one Qt would create its own under /tmp. A home of
  # its own makes any cache a creation, never a quiet reuse of an earlier run's files.
  local traced=(strace "${strace_filter[@]}" -f -qq -o "$trace" -e trace="$traced_calls" "$wallet" "${wallet_args[@]}" http://127.0.0.1:9)
  local closer=""
  [ $# -gt 0 ] && closer=$close_window
  local started=$SECONDS
  # The outer limit only catches a wrapper that hangs on its own (the X server, the session bus): the steps
  # inside have their own, shorter ones. timeout signals its whole process group, the wallet included.
  local rc=0
  env HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" "${envs[@]}" \
    timeout -k 5 $(( 3 * limit )) "$@" bash -c "$run_wallet" run_wallet "$closer" "$seconds" "$limit" "${traced[@]}" \
    >"$out" 2>&1 || rc=$?
  local took=$(( SECONDS - started ))
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ] || grep -q '^stage-failed:' "$out"; then
    local step
    step=$(grep '^stage-step:' "$out" | tail -n 1 | sed 's/^stage-step: //')
    local why
    why=$(grep '^stage-failed:' "$out" | sed 's/^stage-failed: //' || true)
    echo "$name: ran out of time at step '${step:-start}' after ${took} s: ${why:-its wrappers did not end within $(( 3 * limit )) s}"
    echo "--- $name: the wallet's output"
    cat "$out"
    echo "--- $name: the last traced calls"
    tail -n 20 "$trace" 2>/dev/null || echo "(no trace)"
    echo "---"
    failed=1
    return
  fi
  echo "$name: ${took} s ($(grep -E '^(stage-step|close_window):' "$out" | sed -E 's/^(stage-step|close_window): //' | paste -sd ';' | sed 's/;/; /g'))"

  if ! grep -q 'openat' "$trace" 2>/dev/null; then
    echo "$name: no trace recorded"; cat "$out"; failed=1; return
  fi
  local attempts writes refused
  attempts=$(grep -E 'O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_TMPFILE|creat\(|mkdir|mknod|rename|unlink|rmdir|truncate\(|link\(|linkat\(|symlink|sun_path="/' "$trace" \
    | grep -vE '^[0-9]+ +bind\(.*sa_family=AF_INET' | grep -vE '"(/dev/null|/dev/tty|/dev/dri/[^"]*|/dev/nvidia[^"]*)"' || true)
  writes=$(grep -vE '= -1 E[A-Z]+' <<<"$attempts" || true)
  refused=$(grep -cE '= -1 E(ACCES|PERM) ' <<<"$attempts" || true)
  if [ -n "$writes" ]; then
    echo "$name: the wallet touched the disk:"
    echo "$writes"
    failed=1
  else
    echo "$name: no disk writes in $(wc -l <"$trace") traced file calls ($(sed -nE 's/^[0-9]+ +([a-z0-9_]+)\(.*/\1/p' "$trace" | sort | uniq -c | awk '{printf "%s%s %s", sep, $2, $1; sep=", "}')); ${refused} refused by the sandbox"
  fi
  if [ -n "${expect_opened:-}" ] && ! grep -qE "$expect_opened" "$trace"; then
    echo "$name: nothing matching $expect_opened was opened, so this run proves nothing about it"; cat "$out"
    failed=1
  fi
}

# contained NAME COMMAND...: starts the untraced program (a tracer's own filter would stand in for the
# program's), waits for it to run past its start-up, then reads every thread's status: each must show
# "NoNewPrivs: 1" and "Seccomp: 2" (a filter).
contained() {
  local name=$1; shift
  "$@" <"${contained_stdin:-/dev/null}" >"$work/$name.contained" 2>&1 &
  local pid=$! rounds=$(( limit * 10 )) threads=""
  # Set before the program's first thread starts, so the main thread shows it first of all.
  while [ "$rounds" -gt 0 ] && ! grep -q '^Seccomp:[[:space:]]*2' "/proc/$pid/status" 2>/dev/null; do
    sleep 0.1; rounds=$(( rounds - 1 ))
  done
  sleep "$seconds"
  local task bad=""
  for task in /proc/"$pid"/task/*; do
    threads=$(( ${threads:-0} + 1 ))
    grep -q '^NoNewPrivs:[[:space:]]*1$' "$task/status" 2>/dev/null && grep -q '^Seccomp:[[:space:]]*2$' "$task/status" 2>/dev/null \
      || bad+=" ${task##*/}"
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ -z "$threads" ] || [ -n "$bad" ]; then
    echo "$name: threads without NoNewPrivs: 1 and Seccomp: 2:${bad:- the program was not running}"
    cat "$work/$name.contained"
    failed=1
  else
    echo "$name: all ${threads} threads have NoNewPrivs: 1 and Seccomp: 2"
  fi
}
HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen contained window-contained "$wallet" http://127.0.0.1:9
# The CLI waits for a phrase on its standard input, after it has set its limits: a FIFO this shell holds open.
mkfifo "$work/phrase"
exec 3<>"$work/phrase"
contained_stdin="$work/phrase" contained cli-contained "$cli" balance --node http://127.0.0.1:9
exec 3>&-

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
