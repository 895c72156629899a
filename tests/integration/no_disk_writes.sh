#!/usr/bin/env bash
# The wallet writes nothing to disk: run the window under strace and fail on any call that creates,
# opens for writing, renames or removes a file outside /dev, /proc and /sys (calls that failed wrote nothing).
# usage: no_disk_writes.sh WALLET_BINARY [SECONDS]
set -euo pipefail
wallet=$1
seconds=${2:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"

# A desktop session provides XDG_RUNTIME_DIR; without one Qt would create its own under /tmp.
XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen timeout -s INT "$seconds" \
  strace -f -qq -o "$work/trace" \
  -e trace=open,openat,openat2,creat,mkdir,mkdirat,rename,renameat,renameat2,unlink,unlinkat,rmdir,truncate,link,linkat,symlink,symlinkat \
  "$wallet" http://127.0.0.1:9 >"$work/out" 2>&1 || true

if ! grep -q 'execve\|openat' "$work/trace"; then
  echo "no trace recorded"; cat "$work/out"; exit 1
fi
writes=$(grep -E 'O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|creat\(|mkdir|rename|unlink|rmdir|truncate\(|link\(|linkat\(|symlink' "$work/trace" \
  | grep -vE '"/(dev|proc|sys)/' | grep -vE '= -1 E[A-Z]+' || true)
if [ -n "$writes" ]; then
  echo "the wallet touched the disk:"
  echo "$writes"
  exit 1
fi
echo "no disk writes in $(wc -l <"$work/trace") traced file calls"
