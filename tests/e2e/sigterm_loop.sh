#!/usr/bin/env bash
# Ends the window with SIGTERM at a random moment of its first seconds, RUNS times, and counts how each run
# ended: by SIGTERM or with status 0 is right, anything else (SIGABRT, SIGSEGV, another status, still running
# 20 s later) is a fault. The node answers every request after DELAY ms, so the start-up's status request and
# the refresh jobs are often in flight when the signal comes. Not part of CI: a few hundred seconds of runs.
# sigterm_flows.py does the same in the middle of a login, a send, a history load and mining.
# usage: sigterm_loop.sh WALLET DEVNODE [RUNS [DELAY_MS]]
set -uo pipefail
wallet=$1
devnode=$2
runs=${3:-50}
delay=${4:-300}
work=$(mktemp -d)
node_pid=""
cleanup() {
  [ -n "$node_pid" ] && kill "$node_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$devnode" --demo --sync-seconds 0 --port 0 --delay-ms "$delay" >"$work/node.out" 2>/dev/null &
node_pid=$!
for _ in $(seq 100); do grep -q listening "$work/node.out" && break; sleep 0.1; done
url=$(sed -n 's/^ostrova-devnode listening on //p' "$work/node.out")
[ -n "$url" ] || { echo "the devnode did not start"; exit 1; }

by_signal=0 clean=0 faults=0
for run in $(seq "$runs"); do
  QT_QPA_PLATFORM=offscreen QML_DISABLE_DISK_CACHE=1 "$wallet" "$url" >"$work/wallet.out" 2>&1 &
  pid=$!
  # Anywhere from the first instructions to well into the event loop: 0 to 3 s.
  sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.3f", r / 32767 * 3 }')"
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "run $run: still running 20 s after SIGTERM"; kill -KILL "$pid"; faults=$((faults + 1))
    wait "$pid" 2>/dev/null
    continue
  fi
  wait "$pid"
  status=$?
  if [ "$status" -eq $((128 + 15)) ]; then
    by_signal=$((by_signal + 1))
  elif [ "$status" -eq 0 ]; then
    clean=$((clean + 1))
  else
    echo "run $run: ended with status $status"; cat "$work/wallet.out"; faults=$((faults + 1))
  fi
done
echo "$runs runs: $by_signal ended by SIGTERM, $clean with status 0, $faults otherwise"
[ "$faults" -eq 0 ]
