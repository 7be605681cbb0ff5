#!/usr/bin/env bash
# Builds QuillOak and runs the demo board: node 1 answering telnet callers on
# 127.0.0.1:2323 with the sample data directory (copied to demo-run/ on first use,
# so the shipped sample stays clean). Connect with: telnet 127.0.0.1 2323
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DQO_TESTS=OFF >/dev/null
cmake --build build --target quilloak qoxfr -j "$(nproc)"
if [ ! -d demo-run ]; then
  cp -r data/demo demo-run
  # The sample messages go in through the node's own import, which creates the
  # message database.
  build/quilloak -C demo-run --import-messages demo-run/MESSAGES.TXT
fi
cd demo-run
# The transfer engine the node looks for beside its configuration.
ln -sf ../build/qoxfr QOXFR.EXE
exec ../build/quilloak "$@"
