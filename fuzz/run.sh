#!/usr/bin/env bash
# Builds every libFuzzer target with clang into build-fuzz/ and runs each for the
# given time on its corpus (build-fuzz/corpus/TARGET, seeded on the first run),
# then prints executions and executions per second per target. Crashes land in
# build-fuzz/crashes/TARGET; copy them to fuzz/regressions/TARGET to keep them as
# regression cases of the tests.
# usage: bash fuzz/run.sh [SECONDS per target, default 60] [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
seconds=${1:-60}
shift || true
build=$root/build-fuzz
shared=${MPC_SHARED_DIR:-$root/../shared}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMPC_BUILD_FUZZ=ON -DMPC_BUILD_TESTS=OFF -DMPC_BUILD_BENCH=OFF >/dev/null
if [[ $# -gt 0 ]]; then
    targets=("$@")
else
    mapfile -t targets < <(ninja -C "$build" -t targets all | sed -n 's/^\([A-Za-z0-9_]*_fuzzer\): .*/\1/p' | sort -u)
fi
cmake --build "$build" --target "${targets[@]}" -j"$(nproc)"

printf '%-22s %12s %10s %8s  %s\n' target executions 'exec/s' seconds result
for t in "${targets[@]}"; do
    corpus=$build/corpus/$t
    crashes=$build/crashes/$t
    mkdir -p "$corpus" "$crashes"
    if [[ -z $(ls -A "$corpus") ]]; then
        case $t in
            dbf_read_fuzzer) sh fuzz/makecorpus.sh "$shared/fixtures" "$corpus" ;;
            mdx_fuzzer)
                for m in "$shared"/fixtures/*/*.mdx; do cp "$m" "$corpus/$(echo "$m" | tr / _)"; done
                export MPC_FUZZ_SEED_DIR=$corpus ;;
        esac
        [[ -d fuzz/corpus/$t ]] && cp fuzz/corpus/$t/* "$corpus/" 2>/dev/null || true
    fi
    [[ -d fuzz/regressions/$t ]] && cp fuzz/regressions/$t/* "$corpus/" 2>/dev/null || true
    log=$build/$t.log
    result=ok
    "$build/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$crashes/" \
        -timeout=10 -rss_limit_mb=2048 "$corpus" >"$log" 2>&1 || result="FAILED (see $log)"
    unset MPC_FUZZ_SEED_DIR
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    secs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    printf '%-22s %12s %10s %8s  %s\n' "$t" "${runs:-?}" "${secs:-?}" "$seconds" "$result"
done
