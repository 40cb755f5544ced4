#!/usr/bin/env bash
# Start-up with a big catalogue, side by side in one run:
#  - the backup archive: CPU time and peak memory of `mpctamboro-cli backup` against
#    `zip -q -r -6` of the same data folder (median of RUNS), on the big catalogue and
#    on twice its data and on the small one (memory must not grow with the tables);
#  - the window: seconds from the start of `mpctamboro` to its first window mapped on
#    an X display (Xvfb), backup included, with the big and the small catalogue.
# The big catalogue is the reference catalogue with a Sample2 table of ROWS rows made
# by the reference engine's bench tool (as bench/run_all.sh does); it is kept in
# BUILD_DIR/bench-backup, since making it takes a while.
# usage: bash bench/backup/run.sh [ROWS] [BUILD_DIR]      (RUNS=5 by default)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$(dirname "$here")")
rows=${1:-100000}
build=$(realpath "${2:-$root/build-bench}")
runs=${RUNS:-5}
shared=${MPC_SHARED_DIR:-$root/../shared}

for f in "$build/app/mpctamboro" "$build/app/mpctamboro-cli" "$build/bench/backup/windowtime"; do
    [[ -x $f ]] || { echo "run.sh: $f is missing (build with -DMPC_BUILD_BENCH=ON)" >&2; exit 1; }
done
for tool in zip Xvfb; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/setup.sh --bench)" >&2; exit 1; }
done

cache=$build/bench-backup
refbin=$cache/refbin
mkdir -p "$cache"
[[ -x $refbin/bench && -x $refbin/mkcatalogue ]] || sh "$shared/reference-engine/build.sh" "$refbin" >/dev/null
if [[ ! -f $cache/big-$rows/Sample2.dbf ]]; then
    echo "making a catalogue of $rows sample rows with the reference engine ..." >&2
    rm -rf "$cache/big-$rows" "$cache/gen"
    mkdir -p "$cache/big-$rows" "$cache/gen"
    "$refbin/mkcatalogue" "$cache/big-$rows" full >/dev/null
    "$refbin/bench" "$cache/gen" "$rows" >/dev/null
    mv "$cache/gen/BENCH.dbf" "$cache/big-$rows/Sample2.dbf"
    mv "$cache/gen/BENCH.mdx" "$cache/big-$rows/Sample2.mdx"
    rm -rf "$cache/gen"
fi

work=$(mktemp -d)
xvfb=
cleanup() {
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

layout() {  # layout NAME DATA: a program folder with both programs and a copy of DATA
    local prog=$work/$1
    mkdir -p "$prog/backup"
    cp "$build/app/mpctamboro" "$build/app/mpctamboro-cli" "$prog/"
    cp -r "$2" "$prog/data"
}
layout big "$cache/big-$rows"
# Twice the tables' bytes (a copy of the catalogue in a sub-folder): the backup's
# memory must stay where it is.
layout double "$cache/big-$rows"
cp -r "$cache/big-$rows" "$work/double/data/copy"
mkdir -p "$work/smalldata"
"$refbin/mkcatalogue" "$work/smalldata" full >/dev/null
layout small "$work/smalldata"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# cpu seconds (user + system) and peak KB of one command, as "cpu kb"
measure() {
    /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >/dev/null
    awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$work/time"
}

backup_figures() {  # backup_figures NAME: "ours_cpu ours_kb zip_cpu zip_kb" (medians)
    local prog=$work/$1 i
    : >"$work/ours" && : >"$work/zip"
    for ((i = 0; i < runs; i++)); do
        (cd "$prog" && measure ./mpctamboro-cli backup) >>"$work/ours"
        rm -f "$work/zip.zip"
        (cd "$prog" && measure zip -q -r -6 "$work/zip.zip" data) >>"$work/zip"
    done
    echo "$(cut -d' ' -f1 "$work/ours" | median) $(cut -d' ' -f2 "$work/ours" | median)" \
         "$(cut -d' ' -f1 "$work/zip" | median) $(cut -d' ' -f2 "$work/zip" | median)"
}

# Xvfb picks a free display itself and writes its number to fd 3; -noreset keeps
# it from resetting, and refusing connections, whenever its last client leaves.
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for ((i = 0; i < 100; i++)); do
    [[ -s $work/display ]] && break
    sleep 0.1
done
[[ -s $work/display ]] || { echo "run.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")
export XDG_RUNTIME_DIR=$work/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# window_seconds A B: "wall_a cpu_a wall_b cpu_b", medians of the seconds to the first
# window; the two program folders take turns so that a change in load hits both alike.
window_seconds() {
    local i name
    for name in "$1" "$2"; do  # first open adds the declared tags
        (cd "$work/$name" && "$build/bench/backup/windowtime" ./mpctamboro >/dev/null)
    done
    : >"$work/window-$1" && : >"$work/window-$2"
    for ((i = 0; i < runs; i++)); do
        for name in "$1" "$2"; do
            (cd "$work/$name" && "$build/bench/backup/windowtime" ./mpctamboro) >>"$work/window-$name"
        done
    done
    echo "$(cut -d' ' -f1 "$work/window-$1" | median) $(cut -d' ' -f2 "$work/window-$1" | median)" \
         "$(cut -d' ' -f1 "$work/window-$2" | median) $(cut -d' ' -f2 "$work/window-$2" | median)"
}

read -r big_cpu big_kb zip_cpu zip_kb <<<"$(backup_figures big)"
read -r small_cpu small_kb szip_cpu szip_kb <<<"$(backup_figures small)"
read -r double_cpu double_kb dzip_cpu dzip_kb <<<"$(backup_figures double)"
read -r big_window big_window_cpu small_window small_window_cpu <<<"$(window_seconds big small)"

size=$(du -sh "$work/big/data" | cut -f1)
load=$(cut -d' ' -f1 /proc/loadavg)
echo "start-up with a catalogue of $rows sample rows (data folder $size); median of $runs; load average $load"
printf '%-44s %10s %10s %8s %6s\n' "" "ours" "zip -r -6" "ratio" "goal"
awk -v a="$big_cpu" -v b="$zip_cpu" 'BEGIN { printf "%-44s %9.3fs %9.3fs %8.2f %6s  %s\n", "backup CPU time, big catalogue", a, b, a / b, "<=1.0", (a <= b) ? "met" : "MISSED" }'
awk -v a="$big_kb" -v b="$zip_kb" 'BEGIN { printf "%-44s %8.1fMB %8.1fMB\n", "backup peak memory, big catalogue", a / 1024, b / 1024 }'
awk -v a="$double_cpu" -v b="$dzip_cpu" 'BEGIN { printf "%-44s %9.3fs %9.3fs %8.2f\n", "backup CPU time, twice the big data", a, b, a / b }'
awk -v a="$double_kb" -v b="$dzip_kb" 'BEGIN { printf "%-44s %8.1fMB %8.1fMB\n", "backup peak memory, twice the big data", a / 1024, b / 1024 }'
awk -v a="$small_cpu" -v b="$szip_cpu" 'BEGIN { printf "%-44s %9.3fs %9.3fs\n", "backup CPU time, small catalogue", a, b }'
awk -v a="$small_kb" -v b="$szip_kb" 'BEGIN { printf "%-44s %8.1fMB %8.1fMB\n", "backup peak memory, small catalogue", a / 1024, b / 1024 }'
awk -v a="$big_window" 'BEGIN { printf "%-44s %9.3fs %10s %8s %6s  %s\n", "window visible after start, big catalogue", a, "", "", "<=1.0s", (a <= 1.0) ? "met" : "MISSED" }'
awk -v a="$small_window" 'BEGIN { printf "%-44s %9.3fs\n", "window visible after start, small catalogue", a }'
awk -v a="$big_window_cpu" 'BEGIN { printf "%-44s %9.3fs\n", "  CPU used until then, big catalogue", a }'
awk -v a="$small_window_cpu" 'BEGIN { printf "%-44s %9.3fs\n", "  CPU used until then, small catalogue", a }'
awk -v a="$big_window" -v b="$small_window" 'BEGIN { printf "%-44s %9.2f %10s %8s %6s  %s\n", "window visible, big / small catalogue", a / b, "", "", "<=1.5", (a <= 1.5 * b) ? "met" : "MISSED" }'
