#!/usr/bin/env bash
# Installs the benchmark extras, makes a Release build with the benchmarks into
# build-bench/ (program folder build-bench/MPCTamboro) and runs every benchmark;
# each prints its own figures beside those of the tool it is measured against.
# usage: bash scripts/bench.sh [ROWS]     (table benchmark size: 10000 or 100000)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
rows=${1:-100000}
build=$root/build-bench

bash scripts/setup.sh --bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMPC_BUILD_TESTS=OFF -DMPC_BUILD_BENCH=ON
cmake --build "$build" -j"$(nproc)"
# A throw-away program folder for the convert benchmark, inside the build tree.
MPC_SCRATCH_PROGRAM_FOLDER=1 cmake --install "$build" --prefix "$build/MPCTamboro" >/dev/null

echo "== table engine and dataset against the reference engine"
sh bench/run_all.sh "$rows" "$build"

echo "== the window's grids, edits and look-ups, offscreen"
QT_QPA_PLATFORM=offscreen "$build/bench/window_bench" --benchmark_filter="/$rows\$"

echo "== waveform renderer against ffmpeg"
bash bench/waveform/run.sh "$build/tools/waveform/waveform"

echo "== start-up with a big catalogue: the backup against zip -r -6, the window's first show"
bash bench/backup/run.sh "$rows" "$build"
echo "== sample report: preparing it and writing its PDF (default template)"
"$build/bench/reports/report_bench"

if [[ -f bench/convert/run.sh ]]; then
    echo "== convert run against a plain loop of the same tools"
    bash bench/convert/run.sh "$build/MPCTamboro"
fi
