#!/usr/bin/env bash
# Builds every libFuzzer target with clang into build-fuzz/ and runs each for the
# given time on its corpus (build-fuzz/corpus/TARGET, seeded on the first run),
# one target per core at a time, then prints executions and executions per second
# per target. FUZZ_RUNS=N stops a target after N executions instead, when that
# comes first. Crashes land in build-fuzz/crashes/TARGET; copy them to
# fuzz/regressions/TARGET to keep them as regression cases of the tests.
# usage: bash fuzz/run.sh [SECONDS per target, default 60] [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
seconds=${1:-60}
shift || true
build=$root/build-fuzz
shared=${MPC_SHARED_DIR:-$root/../shared}
# ASan's default 256 MB quarantine makes every run touch fresh pages: a smaller
# one still holds freed memory far longer than one input lives, at twice the speed.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMPC_BUILD_FUZZ=ON -DMPC_BUILD_TESTS=OFF -DMPC_BUILD_BENCH=OFF >/dev/null
if [[ $# -gt 0 ]]; then
    targets=("$@")
else
    mapfile -t targets < <(bash fuzz/targets.sh "$build")
fi
cmake --build "$build" --target "${targets[@]}" -j"$(nproc)"

seeds=$build/seeds
if [[ ! -d $seeds ]]; then
    sh fuzz/makeseeds.sh "$seeds" || true
fi

# Inputs larger than this only slow a target down: a table with its index needs
# a few KB, and the sound table's own .mdx is 12 KB.
max_len() {
    case $1 in
        dbf_read_fuzzer) echo 8192 ;;
        mdx_fuzzer) echo 16384 ;;
        waveform_fuzzer) echo 65536 ;;
        *) echo 4096 ;;
    esac
}

run_target() {
    local t=$1 corpus=$build/corpus/$1 crashes=$build/crashes/$1 log=$build/$1.log
    mkdir -p "$corpus" "$crashes"
    local env=()
    if [[ -z $(ls -A "$corpus") ]]; then
        case $t in
            dbf_read_fuzzer) sh fuzz/makecorpus.sh "$shared/fixtures" "$corpus" ;;
            mdx_fuzzer)
                # The fixtures' indexes as foreign .mdx files, opened for repair.
                for m in "$shared"/fixtures/*/*.mdx; do
                    { printf '\002'; cat "$m"; } >"$corpus/$(echo "$m" | tr / _)"
                done
                env=(MPC_FUZZ_SEED_DIR="$corpus") ;;
            waveform_fuzzer) cp "$seeds"/waveform/* "$corpus/" 2>/dev/null || true ;;
            filter_fuzzer) cp "$seeds"/filter/* "$corpus/" 2>/dev/null || true ;;
            settings_fuzzer) cp "$seeds"/settings/* "$corpus/" 2>/dev/null || true ;;
        esac
    fi
    [[ -d fuzz/regressions/$t ]] && cp fuzz/regressions/"$t"/* "$corpus/" 2>/dev/null || true
    local limit=()
    [[ -n ${FUZZ_RUNS:-} ]] && limit=(-runs="$FUZZ_RUNS")
    env "${env[@]}" "$build/fuzz/$t" -max_total_time="$seconds" "${limit[@]}" -max_len="$(max_len "$t")" \
        -print_final_stats=1 -artifact_prefix="$crashes/" -timeout=10 -rss_limit_mb=2048 \
        "$corpus" >"$log" 2>&1 && echo ok >"$log.result" || echo "FAILED (see $log)" >"$log.result"
}

# One target per core at a time.
jobs_max=$(nproc)
for t in "${targets[@]}"; do
    while [[ $(jobs -rp | wc -l) -ge $jobs_max ]]; do wait -n || true; done
    run_target "$t" &
done
wait

printf '%-22s %12s %10s %8s  %s\n' target executions 'exec/s' seconds result
failed=0
for t in "${targets[@]}"; do
    log=$build/$t.log
    result=$(cat "$log.result")
    [[ $result == ok ]] || failed=1
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
    printf '%-22s %12s %10s %8s  %s\n' "$t" "${runs:-?}" "${rate:-?}" "${secs:-$seconds}" "$result"
done
exit $failed
