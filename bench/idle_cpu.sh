#!/usr/bin/env bash
# Measures the CPU a waiting node costs: starts COMMAND (by default a small helper
# that opens a telnet:// line on 127.0.0.1 and waits for a caller in the system's
# wait primitive), lets it settle, and reports the CPU share it used over SECONDS
# from /proc/PID/stat (user + system time). The target for an idle node is < 0.5%.
#
# Usage: bench/idle_cpu.sh [-s SECONDS] [-b BUILD_DIR] [-- COMMAND ARGS...]
#   e.g. bench/idle_cpu.sh -s 30 -- build/quilloak -C /srv/board
set -euo pipefail

seconds=30
build_dir=""
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
while [ $# -gt 0 ]; do
  case "$1" in
    -s) seconds=$2; shift 2 ;;
    -b) build_dir=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ -n "$build_dir" ] || build_dir="$source_dir/build"

work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ $# -eq 0 ]; then
  lib="$build_dir/libqo_core.a"
  [ -f "$lib" ] || { echo "idle_cpu: $lib not built (cmake --build $build_dir --target qo_core)" >&2; exit 1; }
  cat >"$work/idle_line.cpp" <<'EOF'
// Waits on a telnet listener as a node between calls does.
#include <cstdio>
#include <string>
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/line.h"
int main(int argc, char** argv) {
  using namespace qo::platform;
  std::string error;
  auto line = OpenLine(argc > 1 ? argv[1] : "telnet://127.0.0.1:0", {}, 4096, 4096, &error);
  if (!line) { std::fprintf(stderr, "idle_line: %s\n", error.c_str()); return 1; }
  CurrentHost().line = line.get();
  for (;;) WaitUntil(kWaitCarrier | kWaitLineInput, CurrentClock().NowMs() + 3600 * 1000);
}
EOF
  g++ -std=c++20 -O2 -I"$source_dir/src" "$work/idle_line.cpp" "$lib" \
    $(pkg-config --libs libtelnet vterm termkey) -lfmt -lutil -pthread -o "$work/idle_line"
  set -- "$work/idle_line"
fi

"$@" >/dev/null 2>&1 </dev/null &
pid=$!
sleep 2  # start-up is not idling
cpu_ticks() {
  # Fields after the command name: state is 3, utime 14 and stime 15 of the whole line.
  local rest
  rest=$(sed 's/^.*) //' "/proc/$pid/stat")
  set -- $rest
  echo $(( ${12} + ${13} ))
}
kill -0 "$pid" 2>/dev/null || { echo "idle_cpu: $* ended at start-up" >&2; exit 1; }
start=$(cpu_ticks)
sleep "$seconds"
kill -0 "$pid" 2>/dev/null || { echo "idle_cpu: $* ended while measured" >&2; exit 1; }
end=$(cpu_ticks)
hz=$(getconf CLK_TCK)
awk -v t=$((end - start)) -v hz="$hz" -v s="$seconds" -v cmd="$*" \
  'BEGIN { printf "idle_cpu: %s used %.3f%% CPU over %d s (%d ticks of 1/%d s)\n", cmd, 100 * t / hz / s, s, t, hz }'
