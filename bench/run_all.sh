#!/bin/sh
# Times the reference dBase engine and our dataset layer on Sample2-like tables
# of the same size in one run, and prints both side by side with the bar ours
# must meet (a fraction of the reference engine's time).
# usage: sh bench/run_all.sh [ROWS] [BUILD_DIR]     (ROWS: 10000 or 100000)
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
rows=${1:-100000}
build=${2:-$root/build-bench}
shared=${MPC_SHARED_DIR:-$root/../shared}

case "$rows" in
  10000|100000) ;;
  *) echo "run_all.sh: ROWS must be 10000 or 100000 (the sizes the benchmark builds)" >&2; exit 2 ;;
esac

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMPC_BUILD_BENCH=ON -DMPC_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target dataset_bench -j2
sh "$shared/reference-engine/build.sh" "$build/reference-engine" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ref"
echo "reference engine, $rows rows ..." >&2
"$build/reference-engine/bench" "$work/ref" "$rows" >"$work/ref.tsv"
echo "dataset layer, $rows rows ..." >&2
"$build/bench/dataset_bench" --benchmark_filter="/$rows(/|\$)" --benchmark_format=json \
  --benchmark_out="$work/ours.json" --benchmark_out_format=json >/dev/null

python3 - "$work/ref.tsv" "$work/ours.json" "$rows" <<'PY'
import json, sys

ref_path, ours_path, rows = sys.argv[1], sys.argv[2], sys.argv[3]
ref = {}
for line in open(ref_path, encoding="utf-8"):
    parts = line.rstrip("\n").split("\t")
    if len(parts) >= 2:
        ref[parts[0]] = float(parts[1])
ours, ours_cpu = {}, {}
for b in json.load(open(ours_path))["benchmarks"]:
    name = b["name"].split("/")[0]
    if b.get("error_occurred"):
        ours[name] = ours_cpu[name] = None
        continue
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    ours[name] = b["real_time"] * scale
    ours_cpu[name] = b["cpu_time"] * scale

# (reference line, our benchmark, bar as a fraction of the reference time)
table = [
    ("append+post", "BM_AppendPost", 0.1),
    ("open, first (adds declared tag)", "BM_OpenAddingTag", None),
    ("open", "BM_Open", 1.0),
    ("locate SampleTitle (no index)", "BM_LocateTitle", 0.1),
    ("locate Id (IDXBENCH active)", "BM_LocateId", 1.0),
    ('filter MPC = "KI0*"', "BM_PrefixFilter", 0.1),
    ("full scan, all fields", "BM_FullScan", 0.1),
    (None, "BM_EngineAppend", None),
    (None, "BM_EngineOpen", None),
    (None, "BM_LookupTitle", None),
    (None, "BM_ScrollFilteredView", None),
]
load = open("/proc/loadavg").read().split()[0] if __import__("os").path.exists("/proc/loadavg") else "?"
print(f"{rows} rows, milliseconds per operation (wall clock; ours also in CPU time); load average {load}")
print(f"{'operation':34} {'reference':>11} {'ours':>11} {'ours cpu':>11} {'ours/ref':>9} {'bar':>5}  verdict")
missed = 0
for ref_name, our_name, bar in table:
    r = ref.get(ref_name) if ref_name else None
    o = ours.get(our_name)
    label = ref_name or our_name
    rs = f"{r:11.3f}" if r is not None else f"{'-':>11}"
    os_ = f"{o:11.3f}" if o is not None else f"{'error':>11}"
    oc = ours_cpu.get(our_name)
    cs = f"{oc:11.3f}" if oc is not None else f"{'-':>11}"
    ratio = o / r if (o is not None and r) else None
    rt = f"{ratio:9.4f}" if ratio is not None else f"{'-':>9}"
    verdict = ""
    if bar is not None:
        ok = ratio is not None and ratio <= bar
        verdict = "ok" if ok else "MISSED"
        missed += not ok
    bs = f"{bar:5.2f}" if bar is not None else f"{'-':>5}"
    print(f"{label:34} {rs} {os_} {cs} {rt} {bs}  {verdict}")
print(f"{missed} bar(s) missed" if missed else "every bar met")
PY
