#!/usr/bin/env bash
# The long power-cut run, outside CI: CUTS simulated cuts per operation kind
# (default 5000) against the engine, with the figures per kind.
# usage: bash scripts/powercut-stress.sh [CUTS] [BUILD_DIR, default build-test]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cuts=${1:-5000}
build=${2:-$root/build-test}
cmake --build "$build" --target dbf_tests -j"$(nproc)" >/dev/null
start=$(date +%s)
MPC_POWERCUT_CUTS=$cuts "$build/tests/dbf/dbf_tests" --gtest_filter='PowerCut.EverySyncedRow*'
echo "$cuts cuts per kind in $(( $(date +%s) - start )) s"
