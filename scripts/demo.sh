#!/usr/bin/env bash
# Builds QuillOak and runs the demo board: node 1 answering telnet callers on
# 127.0.0.1:2323 at this terminal, and node 2 answering SSH callers on
# 127.0.0.1:2222 in the background (headless, its messages in demo-run/node2.err),
# both on the sample data directory (copied to demo-run/ on first use, so the
# shipped sample stays clean). Connect with: telnet 127.0.0.1 2323, or
# ssh -p 2222 guest@127.0.0.1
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
# Node 2 is node 1's configuration on the SSH line.
sed -e 's/^NODE=1\r\?$/NODE=2/' -e 's#^COM1_DEVICE=.*#COM1_DEVICE=ssh://127.0.0.1:2222#' \
  -e 's/^; QuillOak demo board, node 1: telnet callers on 127.0.0.1:2323/; QuillOak demo board, node 2: SSH callers on 127.0.0.1:2222/' \
  QUILLOAK.CNF >NODE2.CNF
../build/quilloak --config NODE2.CNF </dev/null >/dev/null 2>>node2.err &
node2=$!
trap 'kill -TERM "$node2" 2>/dev/null; wait "$node2" 2>/dev/null || true' EXIT
status=0
../build/quilloak "$@" || status=$?
exit "$status"
