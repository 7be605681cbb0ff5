#!/usr/bin/env bash
# Builds QuillOak twice (optimised, and with address + undefined sanitizers), checks
# the style and lint of src/ (scripts/lint.sh), runs every test of both builds, then
# runs each fuzz target for a short while when clang is there. Exit status is
# non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Seconds per fuzz target; the configuration reader gets at least a minute.
fuzz_seconds=${QO_FUZZ_SECONDS:-20}

build() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DQO_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build build
# clang-format and clang-tidy over src/, on the optimised build's compile commands
# (about a minute on 15 cores; QO_LINT=0 skips it).
if [ "${QO_LINT:-1}" != 0 ]; then
  QO_LINT_BUILD=build bash scripts/lint.sh
fi
# A test that fails is run once more before the run fails: a few end-to-end and
# crash tests race real processes on a loaded machine (the failure stays in the log).
ctest --test-dir build --output-on-failure -j "$jobs" --repeat until-pass:2
# The set-up steps of docs/operation.md, as a fresh user (skipped when not root).
bash scripts/setup-check.sh build/quilloak

build build-asan -DQO_SANITIZE=ON -DQO_BENCH=OFF
# The four-node sign-up race runs in the optimised build only: it is three minutes
# of the nodes' own pauses, and each node's code paths are the ones the other
# end-to-end tests take under the sanitizers.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --repeat until-pass:2 -E '^SignUpRace\.'

if command -v clang++ >/dev/null 2>&1 && [ "$fuzz_seconds" -gt 0 ]; then
  CC=clang CXX=clang++ build build-fuzz -DQO_FUZZ=ON -DQO_TESTS=OFF -DQO_BENCH=OFF
  # The targets run side by side (each is one process on one core), so the whole
  # round takes as long as the longest, not the sum.
  pids=() names=()
  for f in build-fuzz/tests/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus="build-fuzz/corpus/$name"
    mkdir -p "$corpus"
    seconds=$fuzz_seconds
    [ "$name" = fuzz_config_reader ] && [ "$seconds" -lt 60 ] && seconds=60
    echo "fuzzing $name for ${seconds}s"
    "$f" -max_total_time="$seconds" -timeout=10 -max_len=65536 -print_final_stats=0 "$corpus" \
      > "build-fuzz/$name.log" 2>&1 &
    pids+=("$!") names+=("$name")
  done
  fuzz_failed=0
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      echo "fuzzing ${names[$i]} found a fault:"
      tail -50 "build-fuzz/${names[$i]}.log"
      fuzz_failed=1
    fi
  done
  [ "$fuzz_failed" -eq 0 ] || exit 1
fi
echo "all tests passed"
