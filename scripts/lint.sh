#!/usr/bin/env bash
# Style and lint check of src/: clang-format must change nothing (.clang-format),
# and clang-tidy (.clang-tidy) must find nothing, over the compile commands of the
# optimised build. Files run in parallel, each bounded in time. Exit status is
# non-zero when either finds something. QO_LINT_JOBS sets the parallel runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QO_LINT_BUILD:-build}
jobs=${QO_LINT_JOBS:-$(nproc)}
seconds=${QO_LINT_SECONDS:-300}  # per clang-tidy run of a few files

if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -G Ninja -DQO_WERROR=ON >/dev/null
fi

for tool in clang-format clang-tidy; do
  command -v "$tool" >/dev/null || { echo "lint: $tool is not installed (scripts/install-deps.sh installs it)"; exit 1; }
done

status=0
echo "clang-format: src/"
git ls-files -z 'src/*.cpp' 'src/*.h' | xargs -0 -P "$jobs" -n 16 clang-format --dry-run --Werror || status=1

echo "clang-tidy: src/ ($jobs at a time)"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! git ls-files -z 'src/*.cpp' |
    xargs -0 -P "$jobs" -n 4 timeout "$seconds" clang-tidy -p "$build" --quiet --warnings-as-errors='*' >"$log" 2>&1; then
  # A header is seen through the build's layer views (build/layers/<layer>/): named
  # here by its place in src/, once however many files include it.
  grep -E 'warning:|error:' "$log" | sed -E "s#[^ ]*/layers/[a-z]+/([a-z]+/)#src/\1#" | sort -u ||
    tail -20 "$log"
  status=1
fi
[ "$status" -eq 0 ] && echo "lint clean"
exit "$status"
