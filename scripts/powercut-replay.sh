#!/usr/bin/env bash
# The long power-cut replay, outside CI: STATES states (default 3000) replayed from
# a recording of `mpctamboro-cli init` and the catalogue workload, every
# REFERENCE_EVERY-th (default 10) also handed to the reference engine. Prints the
# figures: states, tables opened, synced rows lost, torn rows, repairs that left a
# clean table, reference-engine accepts.
# usage: bash scripts/powercut-replay.sh [STATES] [REFERENCE_EVERY] [BUILD_DIR, default build-test]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
states=${1:-3000}
every=${2:-10}
build=${3:-$root/build-test}
cmake --build "$build" --target powercut_replay_tests interop_refbin -j"$(nproc)" >/dev/null
export MPC_REFERENCE_TOOLS=${MPC_REFERENCE_TOOLS:-$build/tests/interop/refbin}
start=$(date +%s)
MPC_REPLAY_STATES=$states MPC_REPLAY_REFERENCE_EVERY=$every \
    "$build/tests/powercut/powercut_replay_tests" --gtest_filter='PowerCutReplay.*'
echo "$states states in $(( $(date +%s) - start )) s"
