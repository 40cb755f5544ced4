#!/usr/bin/env bash
# The convert run with one job and with two, timed side by side with a plain
# parallel loop of the very same converter and renderer commands (xargs -P 2), on
# two sets: real drum samples (short hits) and 30-second stereo files.
# usage: bash bench/convert/run.sh PROGRAM_FOLDER [CONVERT_BENCH]
#   PROGRAM_FOLDER  an installed program folder (sox/sox, wave/waveform)
#   CONVERT_BENCH   default: PROGRAM_FOLDER/../bench/convert/convert_bench
# CONVERT_BENCH_FILES (default 300) caps the number of drum samples,
# CONVERT_BENCH_LONG (default 12) sets the number of 30-second files, and
# CONVERT_BENCH_PASSES (default 3) how often each variant runs (the best time counts).
set -euo pipefail
shopt -s inherit_errexit
prog=$(cd "${1:?usage: run.sh PROGRAM_FOLDER [CONVERT_BENCH]}" && pwd)
bench=$(realpath "${2:-$prog/../bench/convert/convert_bench}")
kits=/usr/share/hydrogen/data/drumkits
count=${CONVERT_BENCH_FILES:-300}
long=${CONVERT_BENCH_LONG:-12}
passes=${CONVERT_BENCH_PASSES:-3}
sox=$prog/sox/sox
waveform=$prog/wave/waveform
for f in "$bench" "$sox" "$waveform"; do
    [[ -x $f ]] || { echo "run.sh: $f is missing (build with -DMPC_BUILD_BENCH=ON and install)" >&2; exit 1; }
done
[[ -d $kits ]] || { echo "run.sh: $kits is missing (apt-get install hydrogen-drumkits)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cwd=$work/cwd

# Set 1, drums: one folder per kit; FLAC samples become WAV first (not timed).
make_drums() {
    local root=$1 n=0
    while IFS= read -r -d '' f && ((n < count)); do
        local kit name
        kit=$(basename "$(dirname "$f")")
        name=$(basename "$f")
        mkdir -p "$root/$kit"
        case $f in
            *.wav) cp "$f" "$root/$kit/$name" ;;
            *.flac) "$sox" "$f" "$root/$kit/${name%.flac}.wav" ;;
        esac
        n=$((n + 1))
    done < <(find "$kits" -type f \( -name '*.wav' -o -name '*.flac' \) -print0 | sort -z)
}

# Set 2, long files: 30 seconds of stereo at 48 kHz, 24-bit, as a record is cut,
# so the converter resamples, requantises and normalises.
make_long() {
    local root=$1 i
    mkdir -p "$root/session"
    for ((i = 1; i <= long; i++)); do
        "$sox" -n -r 48000 -b 24 -c 2 "$root/session/take $i.wav" \
            synth 30 sine $((200 * i)) pinknoise vol 0.4
    done
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

clean() {
    rm -rf "$target" "$cwd/wave/images"
    mkdir -p "$target" "$cwd/wave/images"
}

time_run() {  # jobs
    clean
    local t0 t1
    t0=$(now)
    (cd "$cwd" && "$bench" run "$prog" "$data" "$root" "$target" "$work/run$1.log" "$1")
    t1=$(now)
    elapsed "$t0" "$t1"
}

time_xargs() {
    clean
    cut -f2 "$jobs" | xargs -d '\n' -n1 dirname | sort -u | xargs -d '\n' mkdir -p
    local t0 t1
    t0=$(now)
    (cd "$cwd" && tr '\t\n' '\0\0' < "$jobs" | xargs -0 -n 3 -P 2 sh -c \
        '"$0" --norm "$2" -b 16 "$3" rate 44100 >/dev/null 2>&1; "$1" "$3" "$4" >/dev/null 2>&1' \
        "$sox" "$waveform")
    t1=$(now)
    elapsed "$t0" "$t1"
}

min() { awk -v a="$1" -v b="${2:-$1}" 'BEGIN { print (a < b ? a : b) }'; }

table=()
for set in drums long; do
    root=$work/$set/root target=$work/$set/target data=$work/$set/data jobs=$work/$set/jobs.tsv
    mkdir -p "$root" "$target" "$cwd/wave/images"
    "make_$set" "$root"
    files=$(find "$root" -name '*.wav' | wc -l)
    echo "set $set: $files files, $(du -sh "$root" | cut -f1) of WAV"
    "$bench" prepare "$data" "$root" "$target" "$jobs"
    best1= best2= bestx=
    for ((pass = 1; pass <= passes; pass++)); do
        r1=$(time_run 1)
        r2=$(time_run 2)
        rx=$(time_xargs)
        echo "  pass $pass: one job ${r1}s, two jobs ${r2}s, xargs -P 2 ${rx}s (load $(cut -d' ' -f1 /proc/loadavg))"
        best1=$(min "$r1" "$best1") best2=$(min "$r2" "$best2") bestx=$(min "$rx" "$bestx")
    done
    cmp -s "$work/run1.log" "$work/run2.log" || { echo "run.sh: the two-job log differs from the one-job log" >&2; exit 1; }
    failed=$(grep -c ' failed (exit code\| crashed' "$work/run2.log" || true)
    echo "  $failed tool failures logged"
    table+=("$(awk -v s="$set" -v n="$files" -v a="$best1" -v b="$best2" -v x="$bestx" \
        'BEGIN { printf "| %s (%d files) | %.3f s | %.3f s | %.3f s | %.2fx | %.2fx |", s, n, a, b, x, b / a, b / x }')")
done
echo
echo "| set | one job | two jobs | xargs -P 2 | two jobs / one job | two jobs / xargs |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${table[@]}"
echo "goals on 2 cores: two jobs / one job at most 0.80x on drums and 0.70x on long files; two jobs / xargs at most 1.05x"
