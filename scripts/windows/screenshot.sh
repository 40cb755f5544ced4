#!/usr/bin/env bash
# Starts the Windows program under Wine on a virtual display, on a copy of its program folder
# with the fixture catalogue in data/, waits for its window and takes a screenshot of the display.
# Checks: the window "MPC - Tamboro Version 0.99a" appears at its size, the picture is not
# blank, and the start wrote its backup archive. (The six pages and their captions are checked
# by the window tests, which run under Wine too; look at the screenshot for the rest.)
# usage: bash scripts/windows/screenshot.sh PROGRAM_FOLDER OUT.png   (after build.sh)
set -euo pipefail
(($# == 2)) || { echo "usage: $0 PROGRAM_FOLDER OUT.png" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
folder=$(cd "$1" && pwd) out=$2
shared="$here/../../../shared"
build=$(dirname "$folder")
[[ -x "$folder/mpctamboro.exe" ]] || { echo "screenshot.sh: no mpctamboro.exe in $folder" >&2; exit 1; }
[[ -d "$shared/fixtures/reference-catalogue" ]] || { echo "screenshot.sh: no fixture catalogue in $shared/fixtures" >&2; exit 1; }
for tool in Xvfb xwininfo xwd xwdtopnm pnmtopng; do
    command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is missing (packages xvfb, x11-utils, x11-apps, netpbm)" >&2; exit 1; }
done
source "$build/prefixes.sh"
source "$here/wineenv.sh"
mpc_wine_prefix "$build/wine"
# A Wine server left by headless runs (the tests) keeps its desktop without a display, and
# the window would never show: start from a new one.
wineserver -k 2>/dev/null || true

work=$(mktemp -d "${TMPDIR:-/tmp}/mpc-winshot.XXXXXX")
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cp -r "$folder" "$work/MPCTamboro"
cp "$shared/fixtures/reference-catalogue"/*.dbf "$shared/fixtures/reference-catalogue"/*.mdx "$work/MPCTamboro/data/"
chmod -R u+w "$work/MPCTamboro"

display=
for n in $(seq 90 119); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    display=:$n
    break
done
[[ -n "$display" ]] || { echo "screenshot.sh: no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xwininfo -root > /dev/null 2>&1 && break; sleep 0.2; done

# The prefix starts Qt programs headless; the window wants the windows platform.
(cd "$work/MPCTamboro" && exec wine ./mpctamboro.exe -platform windows) > "$work/program.log" 2>&1 &
pids+=($!)
title="MPC - Tamboro Version 0.99a"
geometry=
for _ in $(seq 120); do
    geometry=$(xwininfo -root -tree | grep -F "\"$title\"" | head -n 1 || true)
    [[ -n "$geometry" ]] && break
    kill -0 "${pids[1]}" 2>/dev/null || break
    sleep 0.5
done
if [[ -z "$geometry" ]]; then
    echo "screenshot.sh: the window \"$title\" did not appear; the program said:" >&2
    sed 's/^/    /' "$work/program.log" >&2
    exit 1
fi
sleep 3  # let the grids and the waveform picture paint
xwd -root -silent -display "$display" | xwdtopnm 2>/dev/null | pnmtopng > "$out"
echo "screenshot.sh: $geometry"
echo "screenshot.sh: screenshot in $out"

rc=0
size=$(sed -E 's/.* ([0-9]+)x([0-9]+)\+.*/\1 \2/' <<< "$geometry")
read -r width height <<< "$size"
if ((width < 600 || height < 400)); then
    echo "screenshot.sh: the window is only ${width}x${height}" >&2; rc=1
fi
colours=$(pngtopnm "$out" | ppmhist -noheader 2>/dev/null | wc -l)
if ((colours < 8)); then
    echo "screenshot.sh: the screenshot is blank ($colours colours)" >&2; rc=1
fi
ls "$work/MPCTamboro/backup/"*_data.zip > /dev/null 2>&1 || { echo "screenshot.sh: the start wrote no backup archive" >&2; rc=1; }
exit $rc
