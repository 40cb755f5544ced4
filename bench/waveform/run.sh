#!/usr/bin/env bash
# Times the waveform renderer against ffmpeg's showwavespic, per file, process start-up included.
#
#   bench/waveform/run.sh [WAVEFORM_BINARY] [WORK_FOLDER]
#
# Short hits: the drum samples of Debian's hydrogen-drumkits, first put through the same sox call
# as the convert run (normalised, 16-bit, 44.1 kHz), since that is what the renderer always gets.
# Long files: 30-second stereo 44.1 kHz files made with sox. Each set is run in a loop, three
# times, and the best loop counts. Goals: at most 0.15x ffmpeg's time on the hits, 0.10x on the
# 30-second files.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
waveform=${1:-$here/../../build-waveform/tools/waveform/waveform}
work=${2:-$(mktemp -d)}
hit_count=${HIT_COUNT:-300}
long_count=${LONG_COUNT:-20}
rounds=${ROUNDS:-3}
kits=/usr/share/hydrogen/data/drumkits

for tool in "$waveform" sox ffmpeg; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -d "$kits" ] || { echo "missing $kits (apt-get install hydrogen-drumkits)" >&2; exit 1; }

mkdir -p "$work/hits" "$work/long" "$work/out"

if [ -z "$(ls -A "$work/hits")" ]; then
  i=0
  while IFS= read -r -d '' source; do
    sox --norm "$source" -b 16 "$work/hits/$(printf '%04d' $i).wav" rate 44100 2>/dev/null || continue
    i=$((i + 1))
    [ "$i" -lt "$hit_count" ] || break
  done < <(find "$kits" -type f \( -iname '*.wav' -o -iname '*.flac' \) -print0 | sort -z)
fi
if [ -z "$(ls -A "$work/long")" ]; then
  for i in $(seq 1 "$long_count"); do
    sox -r 44100 -c 2 -n -b 16 "$work/long/$(printf '%02d' "$i").wav" \
      synth 30 pinknoise synth 30 sine amod 0.5 40 vol 0.8
  done
fi

# One pass over a set of files; the tools' own errors would spoil the figures, so a failing
# renderer run stops the benchmark.
run_set() {
  local kind=$1; shift
  for f in "$@"; do
    if [ "$kind" = waveform ]; then
      "$waveform" "$f" "$work/out/w.png" || { echo "waveform failed on $f" >&2; exit 1; }
    else
      # (very short hits make it say "Too few samples"; it still writes its picture)
      ffmpeg -nostdin -v error -y -i "$f" -filter_complex showwavespic=s=1024x256 -frames:v 1 \
        "$work/out/f.png" 2>/dev/null
    fi
  done
}

# Best of $rounds passes, per file: "wall_ms cpu_ms" (cpu = user + system of the tool processes).
# On a shared machine the CPU figure is the steadier one.
time_set() {
  local kind=$1 folder=$2 files=("$2"/*.wav) best_wall= best_cpu=
  local TIMEFORMAT='%R %U %S'
  for _ in $(seq 1 "$rounds"); do
    local wall user sys
    read -r wall user sys < <({ time run_set "$kind" "${files[@]}" >/dev/null; } 2>&1 | tail -1)
    best_wall=$(awk -v a="$wall" -v b="${best_wall:-1e99}" 'BEGIN { print (a < b ? a : b) }')
    best_cpu=$(awk -v a="$user" -v s="$sys" -v b="${best_cpu:-1e99}" 'BEGIN { c = a + s; print (c < b ? c : b) }')
  done
  awk -v w="$best_wall" -v c="$best_cpu" -v n="${#files[@]}" 'BEGIN { printf "%.3f %.3f", w * 1000 / n, c * 1000 / n }'
}

report() {
  local label=$1 folder=$2 goal=$3 files=("$2"/*.wav)
  local seconds ours theirs
  seconds=$(soxi -D "${files[@]}" | awk '{ s += $1 } END { printf "%.2f", s / NR }')
  ours=$(time_set waveform "$folder")
  theirs=$(time_set ffmpeg "$folder")
  awk -v l="$label" -v n="${#files[@]}" -v s="$seconds" -v o="$ours" -v t="$theirs" -v g="$goal" 'BEGIN {
    split(o, a, " "); split(t, b, " ")
    rw = a[1] / b[1]; rc = a[2] / b[2]
    printf "%-12s %4d files of %5.2f s on average (goal <= %.2f)\n", l, n, s, g
    printf "  wall: waveform %7.2f ms/file, ffmpeg %7.2f ms/file, ratio %.3f %s\n", a[1], b[1], rw, (rw <= g ? "met" : "MISSED")
    printf "  cpu:  waveform %7.2f ms/file, ffmpeg %7.2f ms/file, ratio %.3f %s\n", a[2], b[2], rc, (rc <= g ? "met" : "MISSED")
  }'
}

echo "waveform: $waveform"
report "short hits" "$work/hits" 0.15
report "30 s stereo" "$work/long" 0.10

# Memory stays flat with length: the file is streamed, never loaded whole.
if [ -x /usr/bin/time ]; then
  [ -f "$work/hour.wav" ] || sox -r 8000 -n -b 16 "$work/hour.wav" synth 3600 sine 100 vol 0.5
  hits=("$work/hits"/*.wav)
  longs=("$work/long"/*.wav)
  for f in "${hits[0]}" "${longs[0]}" "$work/hour.wav"; do
    /usr/bin/time -f "max RSS %M KiB, %e s: $(basename "$f") ($(soxi -d "$f"))" "$waveform" "$f" "$work/out/w.png"
  done
fi

# One hit and one long file alone, without the loop's shell around them.
if command -v hyperfine >/dev/null; then
  hits=("$work/hits"/*.wav)
  longs=("$work/long"/*.wav)
  hyperfine -N --warmup 10 --runs 100 --style basic \
    "$waveform ${hits[0]} $work/out/w.png" "$waveform ${longs[0]} $work/out/w.png" 2>/dev/null |
    grep -E "^Benchmark|Time|Range" || true
fi
