#!/usr/bin/env bash
# The convert run on a tree of real drum samples, timed against a plain shell
# loop of the very same converter and renderer commands, in one go.
# usage: bash bench/convert/run.sh PROGRAM_FOLDER [CONVERT_BENCH]
#   PROGRAM_FOLDER  an installed program folder (sox/sox, wave/waveform)
#   CONVERT_BENCH   default: PROGRAM_FOLDER/../bench/convert/convert_bench
# CONVERT_BENCH_FILES (default 300) caps the number of samples; CONVERT_BENCH_PASSES
# (default 3) sets how often each side runs (the best time of each counts).
set -euo pipefail
shopt -s inherit_errexit
prog=$(cd "${1:?usage: run.sh PROGRAM_FOLDER [CONVERT_BENCH]}" && pwd)
bench=$(realpath "${2:-$prog/../bench/convert/convert_bench}")
kits=/usr/share/hydrogen/data/drumkits
count=${CONVERT_BENCH_FILES:-300}
passes=${CONVERT_BENCH_PASSES:-3}
sox=$prog/sox/sox
waveform=$prog/wave/waveform
for f in "$bench" "$sox" "$waveform"; do
    [[ -x $f ]] || { echo "run.sh: $f is missing (build with -DMPC_BUILD_BENCH=ON and install)" >&2; exit 1; }
done
[[ -d $kits ]] || { echo "run.sh: $kits is missing (apt-get install hydrogen-drumkits)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root target=$work/target cwd=$work/cwd
mkdir -p "$root" "$target" "$cwd/wave/images"

# The tree: one folder per kit; FLAC samples become WAV first (not timed).
n=0
while IFS= read -r -d '' f && ((n < count)); do
    kit=$(basename "$(dirname "$f")")
    name=$(basename "$f")
    mkdir -p "$root/$kit"
    case $f in
        *.wav) cp "$f" "$root/$kit/$name" ;;
        *.flac) "$sox" "$f" "$root/$kit/${name%.flac}.wav" ;;
    esac
    n=$((n + 1))
done < <(find "$kits" -type f \( -name '*.wav' -o -name '*.flac' \) -print0 | sort -z)
echo "convert bench: $n samples, $(du -sh "$root" | cut -f1) of WAV"

"$bench" prepare "$work/data" "$root" "$target" "$work/jobs.tsv"

clean() {
    rm -rf "$target" "$cwd/wave/images"
    mkdir -p "$target" "$cwd/wave/images"
}
now() { date +%s.%N; }

time_run() {
    clean
    local t0 t1
    t0=$(now)
    (cd "$cwd" && "$bench" run "$prog" "$work/data" "$root" "$target" "$work/run.log")
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

time_loop() {
    clean
    cut -f2 "$work/jobs.tsv" | xargs -d '\n' -n1 dirname | sort -u | xargs -d '\n' mkdir -p
    local t0 t1
    t0=$(now)
    (cd "$cwd" && while IFS=$'\t' read -r src out png; do
        "$sox" --norm "$src" -b 16 "$out" rate 44100 >/dev/null 2>&1
        "$waveform" "$out" "$png" >/dev/null 2>&1
    done < "$work/jobs.tsv")
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

# Alternate the two and compare the best of each.
best_run= best_loop=
for ((pass = 1; pass <= passes; pass++)); do
    r=$(time_run)
    l=$(time_loop)
    echo "pass $pass: convert run ${r}s, shell loop ${l}s"
    best_run=$(awk -v a="$r" -v b="${best_run:-$r}" 'BEGIN { print (a < b ? a : b) }')
    best_loop=$(awk -v a="$l" -v b="${best_loop:-$l}" 'BEGIN { print (a < b ? a : b) }')
done
failed=$(grep -c ' failed (exit code\| crashed' "$work/run.log" || true)
processed=$(grep -c '^Processing /' "$work/run.log" || true)
echo "convert run: $processed files processed, $failed tool failures logged"
awk -v r="$best_run" -v l="$best_loop" \
    'BEGIN { printf "convert run %.3fs, shell loop %.3fs, ratio %.3fx (goal at most 1.10x)\n", r, l, r / l }'
