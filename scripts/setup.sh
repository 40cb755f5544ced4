#!/usr/bin/env bash
# Installs the Debian 12 packages of a set: by default what building and running the
# program need; --tests adds the test tools, --bench the benchmark extras (and the
# test tools, which the benchmarks use too). Idempotent and non-interactive: asks apt
# only for what is missing.
# usage: bash scripts/setup.sh [--tests] [--bench]
set -euo pipefail

packages=(
    # compiler, build system and sources
    build-essential cmake ninja-build pkg-config git
    # Qt 6 (Core, Gui, Widgets, PrintSupport, Test; uic and moc) and the OpenGL headers its CMake files ask for
    qt6-base-dev qt6-base-dev-tools libgl-dev
    # backup archive (zlib directly too: it deflates the entries itself), WAV reading
    # in the renderer, PNG writing in the renderer, onset detection of the break chopper
    libzip-dev zlib1g-dev libsndfile1-dev libpng-dev libaubio-dev
    # at run time: converter and player, with the formats and the ALSA output the player uses
    sox libsox-fmt-all
    # at run time: Liberation Sans and Mono stand in for the window's "MS Sans Serif" and
    # "Courier New" (measured to fit the form's widths best), with DejaVu Sans Condensed and
    # Mono where they are missing; the report pages use them too
    fonts-dejavu-core fonts-dejavu-extra fonts-liberation2
)
test_packages=(
    # tests and benchmarks (the benchmarks are compiled in every test build)
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # Free Pascal and fcl-db (units db and dbf, in fp-units-fcl; fp-units-db holds only the
    # client-server units): the reference dBase engine of the interop tests
    fp-compiler fp-units-fcl
    # reading the PDF files of the sample report in its tests (pdftotext, pdftoppm)
    poppler-utils
    # looking into backup archives; a virtual display for running the window headless
    unzip zip xvfb xauth
)
bench_packages=(
    # real drum samples for the convert-run benchmark, a second audio tool, a command timer,
    # peak memory of a process, the scripts that compare figures
    hydrogen-drumkits ffmpeg hyperfine time python3
    # the start-up benchmark's window timer (Xlib)
    libx11-dev
    # the PDF writer the sample report's PDF is measured against
    python3-reportlab
    # aubioonset, the peer the break chopper's onsets are scored against
    aubio-tools
    # clicks on the window under a virtual display and screenshots of it
    xdotool imagemagick
)

tests=0 bench=0
for arg in "$@"; do
    case "$arg" in
        --tests) tests=1 ;;
        --bench) tests=1 bench=1 ;;
        -h|--help) echo "usage: bash scripts/setup.sh [--tests] [--bench]"; exit 0 ;;
        *) echo "setup.sh: unknown option '$arg'" >&2; exit 2 ;;
    esac
done
if ((tests)); then packages+=("${test_packages[@]}"); fi
if ((bench)); then packages+=("${bench_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [[ "$status" == installed ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
    echo "setup.sh: all ${#packages[@]} packages are installed"
    exit 0
fi

as_root=()
if ((EUID != 0)); then
    command -v sudo >/dev/null || { echo "setup.sh: not root and no sudo; install: ${missing[*]}" >&2; exit 1; }
    as_root=(sudo)
fi

echo "setup.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
