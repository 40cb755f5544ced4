#!/usr/bin/env bash
# The long run of the window's random user: STEPS steps for each of RUNS seeds from
# SEED on, under AddressSanitizer, on the offscreen platform. A fault prints the
# seed, the step and the steps that led there; run again with that seed to repeat it.
# usage: bash scripts/random-user.sh [STEPS] [RUNS] [SEED]   (defaults 10000 10 1)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=build-test
if [[ ! -x $build/tests/ui/ui_tests ]]; then
    bash scripts/setup.sh --tests
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DMPC_SANITIZE=ON -DMPC_BUILD_TESTS=ON -DMPC_BUILD_BENCH=ON
fi
cmake --build "$build" --target ui_tests
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export MPC_RANDOM_USER_STEPS=${1:-10000} MPC_RANDOM_USER_RUNS=${2:-10} MPC_RANDOM_USER_SEED=${3:-1}
time "$build/tests/ui/ui_tests" --gtest_filter='RandomUser.*'
