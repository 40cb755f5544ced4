#!/usr/bin/env bash
# Runs the Windows build's tests under Wine, after scripts/windows/build.sh:
#   - every test executable of build-win/ (engine, catalogue, import, reports, headless program,
#     and the others that are built), on Qt's headless offscreen platform;
#   - the catalogue interop checks of tests/interop with the Windows interop driver and headless
#     program, against the reference dBase engine's tools (Linux programs);
#   - the engine's files compared byte for byte with the Linux engine's (dbf_scenario);
#   - scripts/windows/kitcheck.sh: a kit into a folder named "Сэмплы 鼓", against the Linux kit;
#   - scripts/windows/screenshot.sh: the window on the fixture catalogue, on a virtual display.
# With --engine-only (after build.sh --engine-only): the engine's tests, the byte comparison and
# the waveform renderer, from build-win-engine/.
# Needs the shared test material in ../shared, as the Linux tests do.
# usage: bash scripts/windows/test.sh [--engine-only]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
shared="$repo/../shared"
engine_only=0
for arg in "$@"; do
    case "$arg" in
        --engine-only) engine_only=1 ;;
        -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "test.sh: unknown option '$arg'" >&2; exit 2 ;;
    esac
done
build="$repo/build-win"
((engine_only)) && build="$repo/build-win-engine"
[[ -e "$build/prefixes.sh" ]] || { echo "test.sh: no Windows build in $build: run bash scripts/windows/build.sh$( ((engine_only)) && echo ' --engine-only') first" >&2; exit 1; }
[[ -d "$shared/fixtures" && -d "$shared/reference-engine" ]] \
    || { echo "test.sh: the shared test material is missing: expected $shared/{fixtures,reference-engine}" >&2; exit 1; }
source "$build/prefixes.sh"
source "$here/wineenv.sh"
mpc_wine_prefix "$build/wine"

work=$(mktemp -d "${TMPDIR:-/tmp}/mpc-wintest.XXXXXX")
trap 'rm -rf "$work"' EXIT
results=()
failures=0
# result NAME RC: records one check's outcome.
result() {
    if (($2 == 0)); then results+=("PASS  $1"); else results+=("FAIL  $1"); failures=$((failures + 1)); fi
}

# 1. The test executables, each in its own build folder (where ctest would run it).
for exe in "$build"/tests/*/*_tests.exe; do
    name=$(basename "$exe" .exe)
    log="$build/wine-$name.log"
    t0=$SECONDS
    rc=0
    (cd "$(dirname "$exe")" && timeout 900 wine "./$name.exe" --gtest_brief=1) > "$log" 2>&1 || rc=$?
    summary=$(grep -E '^\[  (PASSED|FAILED|SKIPPED) +\]' "$log" | tr '\n' ' ')
    echo "test.sh: $name: exit $rc in $((SECONDS - t0)) s: ${summary:-no summary (see $log)}"
    ((rc == 0)) || grep -E '^\[  FAILED  \]|Failure|Unhandled' "$log" | head -n 20 | sed 's/^/    /'
    result "$name under Wine" "$rc"
done

# Host tools for the comparisons: the reference engine's tools, and the Linux build of
# dbf_scenario (a Qt-free build of the engine into build-win-host/).
refbin="$build/refbin"
if [[ ! -x "$refbin/dbfcheck" ]]; then
    sh "$repo/tests/interop/buildrefbin.sh" "$shared/reference-engine" "$refbin" > "$build/refbin.log" 2>&1 \
        || { cat "$build/refbin.log" >&2; echo "test.sh: the reference engine's tools did not build" >&2; exit 1; }
fi
host="$repo/build-win-host"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
mkdir -p "$host"
cmake -G Ninja -S "$repo" -B "$host" -DCMAKE_BUILD_TYPE=Release -DMPC_WITH_QT=OFF -DMPC_BUILD_BENCH=OFF \
    "${launcher[@]}" > "$host/configure.log" 2>&1 || { cat "$host/configure.log" >&2; exit 1; }
cmake --build "$host" --target dbf_scenario > "$host/build.log" 2>&1 || { cat "$host/build.log" >&2; exit 1; }

# 2. The same changes by both engines give the same bytes; the reference engine accepts the
# Windows engine's files with their tags and appends to them; then both engines read the same
# rows, as they do from the reference engine's own catalogue.
tables=(Sample2 Song2 Disk InstrumentType disktype sampletype)
declare -A tag=([Sample2]=IDXSAMPLEID [Song2]=IDXSONGID [Disk]=IDXDISKID
                [InstrumentType]=INSTRUMENTTYPEID [disktype]=DISKTYPEID [sampletype]=SAMPLETYPEID)
scenario_win="$build/tests/dbf/dbf_scenario.exe"
scenario_linux="$host/tests/dbf/dbf_scenario"
interop() {
    local t rc=0
    for side in linux windows; do
        mkdir -p "$work/$side"
        cp "$shared/fixtures/reference-catalogue"/*.dbf "$shared/fixtures/reference-catalogue"/*.mdx "$work/$side/"
        chmod u+w "$work/$side"/*
    done
    "$scenario_linux" write "$work/linux" || { echo "dbf_scenario write failed (Linux)"; return 1; }
    wine "$scenario_win" write "$work/windows" || { echo "dbf_scenario write failed (Wine)"; return 1; }
    for t in "${tables[@]}"; do
        for ext in dbf mdx; do
            cmp "$work/linux/$t.$ext" "$work/windows/$t.$ext" || { echo "$t.$ext: the engines wrote different bytes"; rc=1; }
        done
        "$refbin/dbfcheck" "$work/windows" "$t.dbf" --declare "${tag[$t]}" --append 3 > "$work/check.log" 2>&1 \
            && grep -q "existing tag used" "$work/check.log" && grep -qF "$t.dbf: OK" "$work/check.log" \
            || { echo "the reference engine refused $t.dbf as written under Windows:"; sed 's/^/    /' "$work/check.log"; rc=1; }
    done
    for dir in "$work/windows" "$shared/fixtures/reference-catalogue"; do
        "$scenario_linux" read "$dir" > "$work/linux.tsv" || { echo "dbf_scenario read $dir failed (Linux)"; rc=1; }
        wine "$scenario_win" read "$dir" | tr -d '\r' > "$work/windows.tsv" || { echo "dbf_scenario read $dir failed (Wine)"; rc=1; }
        diff -q "$work/linux.tsv" "$work/windows.tsv" > /dev/null \
            || { echo "$dir: the engines read different rows:"; diff "$work/linux.tsv" "$work/windows.tsv" | head -n 10; rc=1; }
        [[ -s "$work/windows.tsv" ]] || { echo "$dir: nothing read under Wine"; rc=1; }
    done
    return $rc
}
rc=0; interop || rc=$?
echo "test.sh: engine files between Windows, Linux and the reference engine: $( ((rc == 0)) && echo same || echo DIFFERENT)"
result "engine interop (same bytes as Linux, accepted and extended by the reference engine, same rows read)" "$rc"

if ((engine_only)); then
    # 3. The renderer on a file in a folder whose name is outside the ANSI code page.
    mkdir -p "$work/Сэмплы 鼓"
    sox -n -r 44100 -c 2 -b 16 "$work/Сэмплы 鼓/kick ü.wav" synth 0.3 sine 60
    rc=0
    wine "$build/tools/waveform/waveform.exe" "$work/Сэмплы 鼓/kick ü.wav" "$work/Сэмплы 鼓/kick ü.wav.png" || rc=$?
    [[ $rc -eq 0 && -s "$work/Сэмплы 鼓/kick ü.wav.png" ]] || rc=1
    result "waveform.exe on a name outside the ANSI code page" "$rc"
    # Its input named otherwise as the output is refused, and the sound file stays.
    cp "$work/Сэмплы 鼓/kick ü.wav" "$work/good.wav"
    rc=0
    wine "$build/tools/waveform/waveform.exe" "$work/good.wav" "$work/./GOOD.WAV" 2> "$work/same.err" || rc=$?
    [[ $rc -eq 1 ]] && grep -q "it is the input file itself" "$work/same.err" \
        && cmp -s "$work/good.wav" "$work/Сэмплы 鼓/kick ü.wav" && rc=0 || rc=1
    result "waveform.exe refuses its input, otherwise spelled, as its output" "$rc"
else
    # 3. The catalogue interop checks of the Linux suite, with the Windows programs.
    mkdir -p "$work/bin"
    for tool in interop_driver:tests/interop/interop_driver.exe mpctamboro-cli:MPCTamboro/mpctamboro-cli.exe; do
        # Windows programs end their lines with CR LF; the checks compare with Linux output.
        printf '#!/bin/bash\nset -o pipefail\nwine %q "$@" | tr -d "\\r"\n' "$build/${tool#*:}" > "$work/bin/${tool%%:*}"
        chmod +x "$work/bin/${tool%%:*}"
    done
    g++ -std=c++20 -O1 -o "$work/bin/dumpcompare" "$repo/tests/interop/dumpcompare.cpp"
    for mode in modify init fixtures; do
        rc=0
        bash "$repo/tests/interop/interop.sh" "$mode" "$refbin" "$work/bin/interop_driver" "$work/bin/dumpcompare" \
            "$work/bin/mpctamboro-cli" "$shared" > "$build/interop-$mode.log" 2>&1 || rc=$?
        ((rc == 0)) || sed 's/^/    /' "$build/interop-$mode.log" | head -n 30
        result "interop.$mode with the Windows programs" "$rc"
    done
    # 4. A kit into a folder named outside the ANSI code page, from samples in such a folder,
    # against the Linux program's kit of the same input (MPC_LINUX_CLI, or a Release build of
    # the Linux headless program into build-win-host-cli/).
    linuxcli=${MPC_LINUX_CLI:-}
    if [[ -z "$linuxcli" ]]; then
        hostcli="$repo/build-win-host-cli"
        mkdir -p "$hostcli"
        cmake -G Ninja -S "$repo" -B "$hostcli" -DCMAKE_BUILD_TYPE=Release -DMPC_BUILD_TESTS=OFF \
            -DMPC_BUILD_BENCH=OFF "${launcher[@]}" > "$hostcli/configure.log" 2>&1 || { cat "$hostcli/configure.log" >&2; exit 1; }
        cmake --build "$hostcli" --target mpctamboro-cli > "$hostcli/build.log" 2>&1 || { cat "$hostcli/build.log" >&2; exit 1; }
        linuxcli="$hostcli/app/mpctamboro-cli"
    fi
    rc=0
    bash "$here/kitcheck.sh" "$build/MPCTamboro" "$linuxcli" > "$build/kitcheck.log" 2>&1 || rc=$?
    sed 's/^/    /' "$build/kitcheck.log"
    result "a kit into \"Сэмплы 鼓\" under Wine (its files, mpc-check, the Linux program's bytes)" "$rc"
    # 5. The window.
    rc=0
    bash "$here/screenshot.sh" "$build/MPCTamboro" "$build/screenshot.png" || rc=$?
    result "the window under Wine (screenshot: $build/screenshot.png)" "$rc"
fi

echo
printf '%s\n' "${results[@]}"
if ((failures)); then
    echo "test.sh: $failures of ${#results[@]} checks failed" >&2
    exit 1
fi
echo "test.sh: all ${#results[@]} checks passed"
