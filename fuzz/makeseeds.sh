#!/bin/sh
# Seed inputs for the renderer, filter and settings fuzzers.  usage: makeseeds.sh OUT
# OUT/waveform: short sound files of the kinds libsndfile reads (needs sox);
# OUT/filter: filter texts; OUT/settings: settings files.
set -e
out=$1
mkdir -p "$out/waveform" "$out/filter" "$out/settings"
n=0
for spec in "-b 16 -c 1" "-b 24 -c 2" "-b 8 -c 1" "-b 32 -c 2" "-e floating-point -b 32 -c 1" \
            "-e mu-law -c 1" "-e a-law -c 2" "-e ima-adpcm -c 1" "-e ms-adpcm -c 2"; do
  n=$((n + 1))
  # shellcheck disable=SC2086
  sox -n -r 8000 $spec "$out/waveform/seed$n.wav" synth 0.05 sine 440 2>/dev/null || true
done
for ext in aiff au flac caf w64; do
  sox -n -r 8000 -b 16 -c 2 "$out/waveform/seed.$ext" synth 0.05 sine 440 2>/dev/null || true
done
printf '%s' 'SampleTitle = "Funky*"' > "$out/filter/prefix"
printf '%s' 'MPC="KI00001"' > "$out/filter/exact"
printf '%s' 'SampleTypeID=-3' > "$out/filter/integer"
printf '%s' 'SampleTitle = "Caf\303\251 ""quoted"""' > "$out/filter/quotes"
printf '%s' 'SampleTitle = "Funky Break *"' > "$out/filter/blank"
printf '[SAMPLES]\nORIG=/vinyl\nMPC="/mpc"\n' > "$out/settings/plain"
printf '; comment\r\n[samples]\r\n orig = D:\\Vinyl \r\n\r\n[Other]\r\nx=1\r\nno key\r\n' > "$out/settings/windows"
printf 'loose=1\n[SAMPLES]\nORIG=\047/a b\047\nMPC=caf\351\n' > "$out/settings/latin1"
