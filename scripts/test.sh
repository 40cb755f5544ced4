#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer + UndefinedBehaviorSanitizer into build-test/
# (the benchmarks are compiled, not run) and runs every test with CTest.
# usage: bash scripts/test.sh [extra ctest arguments, e.g. -R interop]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh --tests

if [[ ! -d ../shared/reference-engine || ! -d ../shared/fixtures ]]; then
    echo "test.sh: the shared test material is missing: expected $(dirname "$root")/shared/{reference-engine,fixtures}" >&2
    exit 1
fi

jobs=$(nproc)
build=build-test
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMPC_SANITIZE=ON -DMPC_BUILD_TESTS=ON -DMPC_BUILD_BENCH=ON
# The reference tools first: a missing Free Pascal package shows at once, by name.
cmake --build "$build" --target interop_refbin
cmake --build "$build" -j"$jobs"

export QT_QPA_PLATFORM=offscreen
# the engine's own interop tests use the reference tools that tests/interop builds
export MPC_REFERENCE_TOOLS=$root/$build/tests/interop/refbin
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300 "$@"
