#!/usr/bin/env bash
# The full board of more than nine nodes: 32 node processes (1-9, A-W) on one data
# directory sign up 20 callers each over telnet at the same time; 640 records, none
# lost or doubled (--check-db clean, an export with 640 names), no busy text. The
# suite runs the same test with two callers a node; this is the full count.
#   bench/many_nodes.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
time QO_CALLERS_PER_NODE=20 "$build/tests/test_e2e" --gtest_filter='ManyNodes.*'
