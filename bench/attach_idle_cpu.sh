#!/usr/bin/env bash
# The CPU an idle attach costs a waiting node: runs the demo board's node 1
# headless, measures its CPU time over SECONDS with nothing attached, then over
# SECONDS with an idle `quilloak attach 1` on a pseudo-terminal, side by side in
# one run. CPU time is read from /proc/PID/task/*/schedstat (nanoseconds, so a
# share of a few hundredths of a percent is measurable). The target with the
# attach is under 0.05% of one core.
#
# Usage: bench/attach_idle_cpu.sh [-s SECONDS] [-b BUILD_DIR]
set -euo pipefail

seconds=20
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build_dir="$source_dir/build"
while [ $# -gt 0 ]; do
  case "$1" in
    -s) seconds=$2; shift 2 ;;
    -b) build_dir=$2; shift 2 ;;
    *) echo "usage: $0 [-s SECONDS] [-b BUILD_DIR]" >&2; exit 2 ;;
  esac
done
binary="$build_dir/quilloak"
[ -x "$binary" ] || { echo "attach_idle_cpu: $binary not built" >&2; exit 1; }

work=$(mktemp -d)
node_pid=""
attach_pid=""
cleanup() {
  [ -n "$attach_pid" ] && kill "$attach_pid" 2>/dev/null || true
  [ -n "$node_pid" ] && kill "$node_pid" 2>/dev/null && wait "$node_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp -r "$source_dir/data/demo/." "$work/"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sed -i "s#^COM1_DEVICE=.*#COM1_DEVICE=telnet://127.0.0.1:$port#" "$work/QUILLOAK.CNF"
export RUNTIME_DIRECTORY="$work/RUN"

(cd "$work" && exec "$binary" </dev/null >/dev/null 2>"$work/node-stderr.txt") &
node_pid=$!
for _ in $(seq 100); do
  ls "$work/RUN"/console-*-1.sock >/dev/null 2>&1 && break
  sleep 0.1
done
ls "$work/RUN"/console-*-1.sock >/dev/null 2>&1 || { echo "attach_idle_cpu: the node made no socket" >&2; cat "$work/node-stderr.txt" >&2; exit 1; }
sleep 2  # start-up is not idling

cpu_ns() {  # every thread of process $1
  cat /proc/"$1"/task/*/schedstat | awk '{ t += $1 } END { printf "%d\n", t }'
}
measure() {  # label pid
  local start end
  start=$(cpu_ns "$2")
  sleep "$seconds"
  kill -0 "$2" 2>/dev/null || { echo "attach_idle_cpu: $1 ended while measured" >&2; exit 1; }
  end=$(cpu_ns "$2")
  awk -v t=$((end - start)) -v s="$seconds" -v l="$1" \
    'BEGIN { printf "attach_idle_cpu: %-28s %.4f%% of one core over %d s (%.2f ms CPU)\n", l, 100 * t / 1e9 / s, s, t / 1e6 }'
}

measure "node, nothing attached" "$node_pid"

# An idle attach: a pseudo-terminal from script(1), its keyboard a FIFO this shell
# holds open and never writes.
mkfifo "$work/keys"
exec 3<>"$work/keys"
TERM=xterm script -qfec "$binary -C $work attach 1" /dev/null <"$work/keys" >/dev/null 2>&1 &
attach_pid=$!
for _ in $(seq 50); do
  grep -q "console attached" "$work/node-stderr.txt" && break
  sleep 0.1
done
grep -q "console attached" "$work/node-stderr.txt" || { echo "attach_idle_cpu: the attach did not connect" >&2; exit 1; }
sleep 2
client=$(pgrep -n -f -- "$binary -C $work attach 1" | head -1)
measure "node, one idle attach" "$node_pid" &
node_measure=$!
[ -n "$client" ] && measure "the attach client itself" "$client"
wait "$node_measure"
