#!/usr/bin/env bash
# A kit written by the Windows program into a folder whose name is outside the ANSI code page,
# from samples in such a folder, checked against the Linux program's kit of the same input:
#   - the fixture catalogue, with sampler-ready WAVs made for its rows in "Исходники 源/samples"
#     (the rows' File values are relative, so each program runs in that folder; the catalogue's
#     code page, Windows-1252, could not hold the folder's name itself);
#   - the Windows mpctamboro-cli.exe under Wine writes "kit --mpc ... --out Сэмплы 鼓", and the
#     Linux mpctamboro-cli the same kit into its own "Сэмплы 鼓";
#   - the kit holds the program and one WAV per MPC name, the WAVs are the source files' bytes,
#     the Windows mpc-check passes it, and the programs are byte for byte the Linux program's.
# The listing of the kit folder and mpc-check's output are printed.
# usage: bash scripts/windows/kitcheck.sh WINDOWS_PROGRAM_FOLDER LINUX_MPCTAMBORO_CLI
#   (WINDOWS_PROGRAM_FOLDER as build.sh lays it out: build-win/MPCTamboro; needs WINEPREFIX and
#   WINEPATH set as wineenv.sh sets them)
set -euo pipefail
(($# == 2)) || { echo "usage: $0 WINDOWS_PROGRAM_FOLDER LINUX_MPCTAMBORO_CLI" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
winfolder=$(cd "$1" && pwd) linuxcli=$2
shared="$here/../../../shared"
catalogue="$shared/fixtures/reference-catalogue"
[[ -x "$winfolder/mpctamboro-cli.exe" ]] || { echo "kitcheck.sh: no mpctamboro-cli.exe in $winfolder" >&2; exit 1; }
[[ -x "$linuxcli" ]] || { echo "kitcheck.sh: no Linux program $linuxcli" >&2; exit 1; }
[[ -e "$catalogue/Sample2.dbf" ]] || { echo "kitcheck.sh: no fixture catalogue in $catalogue" >&2; exit 1; }
command -v sox > /dev/null || { echo "kitcheck.sh: sox is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mpc-kitcheck.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "kitcheck.sh: $*" >&2; fail=1; }

# The samples: short mono tones, 44.1 kHz 16 bit (sampler-ready), one per row of the catalogue
# that has an MPC name and a file; the same bytes for both programs.
source_dir="$work/Исходники 源"
mkdir -p "$source_dir/samples"
names=(KI001 KI002 DL001 SO001 KE001 TR001 BA001 FX001 SW001)
files=(funky_kick kick_909ish funky_walk_break funky_walk drive_stab café_noir_horn sombre_bass_c2 tape_hiss count_in)
for i in "${!files[@]}"; do
    sox -n -r 44100 -c 1 -b 16 "$source_dir/samples/${files[$i]}.wav" synth "0.$((i + 1))" sine $((80 * (i + 1)))
done

# The two program folders (a program's catalogue is data/ beside its executable).
cp -r "$winfolder" "$work/windows"
mkdir -p "$work/linux"
cp "$linuxcli" "$work/linux/mpctamboro-cli"
for side in windows linux; do
    mkdir -p "$work/$side/data"
    cp "$catalogue"/*.dbf "$catalogue"/*.mdx "$work/$side/data/"
    chmod -R u+w "$work/$side"
done

kit="Сэмплы 鼓"
win_kit_dir="$work/windows-out"
linux_kit_dir="$work/linux-out"
mkdir -p "$win_kit_dir" "$linux_kit_dir"
winpath() { winepath -w "$1" 2> /dev/null; }
rc=0
(cd "$source_dir" && wine "$work/windows/mpctamboro-cli.exe" kit --out "$(winpath "$win_kit_dir")\\$kit" \
    --mpc "${names[@]}") > "$work/win-kit.log" 2>&1 || rc=$?
tr -d '\r' < "$work/win-kit.log"
((rc == 0)) || bad "the Windows kit command ended with exit code $rc"
rc=0
(cd "$source_dir" && "$work/linux/mpctamboro-cli" kit --out "$linux_kit_dir/$kit" --mpc "${names[@]}") \
    > "$work/linux-kit.log" 2>&1 || rc=$?
((rc == 0)) || { cat "$work/linux-kit.log"; bad "the Linux kit command ended with exit code $rc"; }

echo "kitcheck.sh: the kit folder written under Wine:"
ls -l "$win_kit_dir/$kit" | sed 's/^/    /'
[[ -d "$win_kit_dir/$kit" ]] || bad "no folder \"$kit\" was written"
programs=$(cd "$win_kit_dir/$kit" 2> /dev/null && ls ./*.pgm 2> /dev/null | wc -l)
((programs == 1)) || bad "$programs programs in \"$kit\", expected 1"
for i in "${!names[@]}"; do
    cmp -s "$win_kit_dir/$kit/${names[$i]}.wav" "$source_dir/samples/${files[$i]}.wav" \
        || bad "${names[$i]}.wav is missing or not the bytes of samples/${files[$i]}.wav"
done
# The same files as the Linux kit, and the same bytes in each.
diff <(cd "$win_kit_dir/$kit" && ls) <(cd "$linux_kit_dir/$kit" && ls) > "$work/names.diff" \
    || { sed 's/^/    /' "$work/names.diff"; bad "the Windows and Linux kits hold different files"; }
for file in "$linux_kit_dir/$kit"/*.pgm; do
    name=${file##*/}
    if cmp "$win_kit_dir/$kit/$name" "$file"; then
        echo "kitcheck.sh: $name is byte for byte the Linux program's ($(stat -c %s "$file") bytes)"
    else
        bad "$name differs from the Linux program's"
    fi
done

rc=0
wine "$work/windows/mpctamboro-cli.exe" mpc-check "$(winpath "$win_kit_dir")\\$kit" > "$work/check.log" 2>&1 || rc=$?
echo "kitcheck.sh: mpc-check under Wine (exit code $rc):"
tr -d '\r' < "$work/check.log" | sed 's/^/    /'
((rc == 0)) || bad "mpc-check under Wine found faults in \"$kit\""

((fail == 0)) && echo "kitcheck.sh: the kit in \"$kit\" is right"
exit $fail
