#!/usr/bin/env bash
# Prints the fuzz targets of a configured build folder, one per line: the targets
# whose name ends in "_fuzzer". CMake's helper targets for them
# (cmake_object_order_depends_target_*_fuzzer) are no fuzzers and are left out.
# usage: bash fuzz/targets.sh BUILD_DIR
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: bash fuzz/targets.sh BUILD_DIR" >&2; exit 2; }
ninja -C "$1" -t targets all | sed -n 's/^\([A-Za-z0-9_]*_fuzzer\): .*/\1/p' | grep -v '^cmake_' | sort -u
