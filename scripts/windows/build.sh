#!/usr/bin/env bash
# Cross-builds the Windows program folder on Debian 12 with MinGW-w64 and packs it as a ZIP.
#
# The dependencies (zlib, libpng, libzip, libsndfile, googletest, aubio, SoX, Qt base) are built from
# Debian's own source packages, the versions the Linux build uses, into a cache outside the clone
# that every clone on the machine shares:
#   ${MPC_WIN_CACHE:-~/.cache/mpctamboro-win}/
#     debsrc/            the downloaded source packages and their apt lists
#     src/, build/       unpacked sources and build trees (may be deleted after a build)
#     toolchain/         the MinGW toolchain file (Qt records its path: keep it in place)
#     deps-<key>/        the small libraries and SoX; <key> changes with their versions
#     qt-<version>-r<N>/ Qt base
# A dependency already in the cache is skipped, so the script resumes where it stopped.
# The project itself is built into build-win/ in the clone; the last line of output is the ZIP.
#
# usage: bash scripts/windows/build.sh [--deps-only | --engine-only]
#   --deps-only    only the dependencies
#   --engine-only  no Qt: the dependencies but Qt, then the table engine with its tests and the
#                  waveform renderer into build-win-engine/ (what can be tested while Qt builds)
set -euo pipefail
# The whole script is one block, read before it runs, so that editing it during a long build
# does not change the running one.
{

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
cache=${MPC_WIN_CACHE:-$HOME/.cache/mpctamboro-win}
jobs=${MPC_WIN_JOBS:-$(nproc)}
deps_only=0 engine_only=0
for arg in "$@"; do
    case "$arg" in
        --deps-only) deps_only=1 ;;
        --engine-only) engine_only=1 ;;
        -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "build.sh: unknown option '$arg'" >&2; exit 2 ;;
    esac
done

# Bumped when a recipe below changes, so that the cache is rebuilt rather than reused.
deps_recipe=2
qt_recipe=1

log() { echo "build.sh: $*"; }
die() { echo "build.sh: FAILED: $*" >&2; exit 1; }
step_started=
trap 'rc=$?; [[ $rc -ne 0 && -n "$step_started" ]] && echo "build.sh: FAILED while building $step_started (exit code $rc); run the script again to resume" >&2' EXIT

# ---------------------------------------------------------------------------------------------
# 1. Debian packages: MinGW (the -posix variants have std::thread), Wine, host build tools.
packages=(mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          wine wine64 cmake ninja-build pkg-config dpkg-dev autoconf automake libtool make xz-utils
          qt6-base-dev-tools zip unzip
          # test.sh: the screenshot of the window on a virtual display, and the faces
          # that stand in for the form's Windows fonts inside the Wine prefix
          xvfb xauth x11-utils x11-apps netpbm fonts-liberation2)
missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [[ "$status" == installed ]] || missing+=("$p")
done
if ((${#missing[@]})); then
    as_root=()
    if ((EUID != 0)); then
        command -v sudo >/dev/null || die "not root and no sudo; install: ${missing[*]}"
        as_root=(sudo)
    fi
    log "installing ${missing[*]}"
    "${as_root[@]}" apt-get update -q
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi

cc=x86_64-w64-mingw32-gcc-posix
cxx=x86_64-w64-mingw32-g++-posix
command -v "$cxx" >/dev/null || die "$cxx not found after installing g++-mingw-w64-x86-64-posix"
mkdir -p "$cache"/{debsrc/lists/partial,src,build,toolchain}

# ---------------------------------------------------------------------------------------------
# 2. Source packages, through a private apt source list (the system's apt config is not touched).
src_list="$cache/debsrc/bookworm-src.sources"
if [[ ! -s "$src_list" ]]; then
    # The machine's first Debian entry (the main archive), turned into a source entry; the
    # security entry is left out, since this mirror may not serve the files of its versions.
    [[ -r /etc/apt/sources.list.d/debian.sources ]] || die "no /etc/apt/sources.list.d/debian.sources to derive a deb-src entry from"
    awk 'BEGIN{RS=""; ORS="\n"} NR==1' /etc/apt/sources.list.d/debian.sources \
        | sed 's/^Types: deb$/Types: deb-src/' > "$src_list.tmp"
    grep -q '^Types: deb-src' "$src_list.tmp" || die "could not make a deb-src entry from debian.sources"
    mv "$src_list.tmp" "$src_list"
fi
apt_opts=(-o "Dir::Etc::sourcelist=$src_list" -o Dir::Etc::sourceparts=- -o "Dir::State::Lists=$cache/debsrc/lists")
lists_stamp="$cache/debsrc/lists/.updated"
if [[ ! -e "$lists_stamp" || -n "$(find "$lists_stamp" -mtime +7)" ]]; then
    log "updating the source package lists"
    apt-get "${apt_opts[@]}" update -q >/dev/null || die "apt-get update of the source lists"
    touch "$lists_stamp"
fi

# Newest source version apt offers for a package.
src_version() {
    apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | awk '/^Version:/{print $2}' | sort -V | tail -n1
}
declare -A ver
for p in zlib libpng1.6 libzip libsndfile sox googletest aubio qt6-base; do
    ver[$p]=$(src_version "$p")
    [[ -n "${ver[$p]}" ]] || die "no source package '$p' in $src_list"
done

# True when a .dsc and every file it lists are there.
complete_source() {
    local dsc=$1 name
    [[ -e "$dsc" ]] || return 1
    for name in $(awk '/^Files:/{f=1; next} /^[^ ]/{f=0} f{print $3}' "$dsc"); do
        [[ -e "$(dirname "$dsc")/$name" ]] || return 1
    done
}

# Downloads and unpacks one source package with Debian's patches; prints the source folder.
# The mirror has been seen to answer 404 for a package's debian.tar.xz while serving its
# .orig tarball. The package is then built from that tarball alone, which lacks Debian's
# patches (for SoX: security fixes): this is said loudly, and the program folder's
# BUILD-INFO.txt says it too.
fetch() {
    local pkg=$1 v=${ver[$1]} upstream dir dsc orig
    upstream=${v#*:}
    dir="$cache/src/$pkg-$upstream"
    dsc="$cache/debsrc/${pkg}_${upstream}.dsc"
    if [[ ! -e "$dir/.unpacked" ]]; then
        complete_source "$dsc" \
            || (cd "$cache/debsrc" && apt-get "${apt_opts[@]}" source --download-only -q "$pkg=$v" >&2) || true
        rm -rf "$dir" "$cache/debsrc/$pkg.unpatched"
        if complete_source "$dsc"; then
            dpkg-source --no-check -x "$dsc" "$dir" >&2 || die "unpacking $dsc"
        else
            log "WARNING: Debian's patches of $pkg $v could not be fetched; building its .orig tarball alone" >&2
            (cd "$cache/debsrc" && apt-get "${apt_opts[@]}" source --download-only --tar-only -q "$pkg=$v" >&2) || true
            orig=$(ls "$cache/debsrc/${pkg}_${upstream%-*}".orig.tar.* 2>/dev/null | head -n1)
            [[ -n "$orig" ]] || die "could not download the source package $pkg $v"
            mkdir -p "$dir.tmp"
            tar -xf "$orig" -C "$dir.tmp" >&2 || die "unpacking $orig"
            mv "$dir.tmp"/* "$dir"; rm -rf "$dir.tmp"
            echo "$pkg $v: built WITHOUT Debian's patches (its debian.tar.xz could not be fetched)" > "$cache/debsrc/$pkg.unpatched"
        fi
        touch "$dir/.unpacked"
    fi
    echo "$dir"
}

# ---------------------------------------------------------------------------------------------
# 3. The toolchain file. Qt records its path when it is configured, so it lives in the cache
# and only changes when its content does.
toolchain="$cache/toolchain/mingw64-posix.cmake"
cp "$here/mingw64-posix.cmake" "$toolchain.new"
if cmp -s "$toolchain.new" "$toolchain"; then rm "$toolchain.new"; else mv "$toolchain.new" "$toolchain"; fi

deps_key=$(printf '%s\n' "recipe $deps_recipe" zlib="${ver[zlib]}" libpng="${ver[libpng1.6]}" \
    libzip="${ver[libzip]}" libsndfile="${ver[libsndfile]}" sox="${ver[sox]}" googletest="${ver[googletest]}" \
    aubio="${ver[aubio]}" | sha1sum | cut -c1-12)
deps="$cache/deps-$deps_key"
qt="$cache/qt-${ver[qt6-base]//[:+~]/_}-r$qt_recipe"
mkdir -p "$deps/.built"
printf '%s\n' zlib="${ver[zlib]}" libpng1.6="${ver[libpng1.6]}" libzip="${ver[libzip]}" \
    libsndfile="${ver[libsndfile]}" sox="${ver[sox]}" googletest="${ver[googletest]}" \
    aubio="${ver[aubio]}" > "$deps/VERSIONS"
# The project configure finds the libraries below this prefix (see the toolchain file).
export MPC_WIN_DEPS="$deps"

built() { [[ -e "$deps/.built/$1" ]]; }
# cmake_dep NAME SOURCE-DIR [cmake options...]: configure, build and install one CMake project.
cmake_dep() {
    local name=$1 src=$2; shift 2
    local b="$cache/build/$name-$deps_key"
    step_started=$name
    log "building $name ($(date -u +%H:%M:%S))"
    local t0=$SECONDS
    rm -rf "$b"
    cmake -G Ninja -S "$src" -B "$b" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$deps" -DCMAKE_PREFIX_PATH="$deps" "$@" > "$b.configure.log" 2>&1 \
        || { tail -n 30 "$b.configure.log" >&2; die "configuring $name (log: $b.configure.log)"; }
    cmake --build "$b" -j "$jobs" > "$b.build.log" 2>&1 \
        || { tail -n 30 "$b.build.log" >&2; die "building $name (log: $b.build.log)"; }
    cmake --install "$b" > /dev/null || die "installing $name"
    touch "$deps/.built/$name"
    log "built $name in $((SECONDS - t0)) s"
    step_started=
}

# ---------------------------------------------------------------------------------------------
# 4. The small libraries.
if ! built zlib; then
    src=$(fetch zlib)
    # The dfsg tarball drops win32/, whose resource file the CMake build compiles into the DLL.
    if [[ ! -e "$src/win32/zlib1.rc" ]]; then
        mkdir -p "$src/win32"
        printf '#include <winver.h>\nVS_VERSION_INFO VERSIONINFO\nFILEVERSION 1,0,0,0\nBEGIN\nEND\n' > "$src/win32/zlib1.rc"
    fi
    cmake_dep zlib "$src"
    # The DLL's import library is libzlib.dll.a; autotools projects (SoX) link with -lz.
    ln -sf libzlib.dll.a "$deps/lib/libz.dll.a"
fi
if ! built libpng; then
    src=$(fetch libpng1.6)
    cmake_dep libpng "$src" -DPNG_TESTS=OFF -DPNG_STATIC=OFF
fi
if ! built libzip; then
    src=$(fetch libzip)
    cmake_dep libzip "$src" -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
        -DBUILD_DOC=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF \
        -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF
fi
if ! built libsndfile; then
    src=$(fetch libsndfile)
    cmake_dep libsndfile "$src" -DBUILD_SHARED_LIBS=ON -DBUILD_PROGRAMS=OFF \
        -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF \
        -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF
fi
if ! built googletest; then
    src=$(fetch googletest)
    cmake_dep googletest "$src" -DBUILD_SHARED_LIBS=OFF
fi
if ! built aubio; then
    src=$(fetch aubio)
    # aubio builds with waf; our own CMake list of its C sources stands in for it (see there).
    cp "$here/aubio/CMakeLists.txt" "$src/CMakeLists.txt"
    cmake_dep aubio "$src" -DBUILD_SHARED_LIBS=ON
fi
if ! built sox; then
    src=$(fetch sox)
    b="$cache/build/sox-$deps_key"
    step_started=sox
    log "building sox ($(date -u +%H:%M:%S))"
    t0=$SECONDS
    rm -rf "$b"; mkdir -p "$b"
    # Debian's patches touch configure.ac and the Makefile.am files: regenerate what they feed.
    (cd "$src" && autoreconf -fi > "$b.autoreconf.log" 2>&1) || die "autoreconf in $src (log: $b.autoreconf.log)"
    # --disable-stack-protector: no libssp-0.dll to ship. waveaudio is the Windows audio output
    # that play.exe uses; sndfile and png from the prefix; the rest is not needed by the program.
    (cd "$b" && "$src/configure" --host=x86_64-w64-mingw32 --prefix="$deps" \
        CC="$cc" CPPFLAGS="-I$deps/include" LDFLAGS="-L$deps/lib" \
        PKG_CONFIG_LIBDIR="$deps/lib/pkgconfig:$deps/share/pkgconfig" \
        --disable-openmp --disable-stack-protector --without-libltdl --with-waveaudio \
        --with-sndfile --with-png --without-magic --without-ladspa --without-mad --without-id3tag \
        --without-lame --without-twolame --without-oggvorbis --without-opus --without-flac \
        --without-amrwb --without-amrnb --without-wavpack --without-ao --without-pulseaudio \
        --without-alsa --without-oss --without-sndio --without-sunaudio --without-coreaudio) \
        > "$b.configure.log" 2>&1 || { tail -n 30 "$b.configure.log" >&2; die "configuring sox (log: $b.configure.log)"; }
    grep -q 'waveaudio.*yes' "$b.configure.log" || die "sox was configured without its waveaudio output (log: $b.configure.log)"
    make -C "$b" -j "$jobs" > "$b.build.log" 2>&1 || { tail -n 30 "$b.build.log" >&2; die "building sox (log: $b.build.log)"; }
    make -C "$b" install > /dev/null 2>&1 || die "installing sox"
    touch "$deps/.built/sox"
    log "built sox in $((SECONDS - t0)) s"
    step_started=
fi

# ---------------------------------------------------------------------------------------------
# 5. Qt base: Core, Gui, Widgets, PrintSupport, Test with the windows and offscreen platform
# plugins; the host tools (moc, uic, rcc) are Debian's own of the same version.
if ((!engine_only)) && [[ ! -e "$qt/.built" ]]; then
    host_qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
    [[ "$host_qt_version" == "${ver[qt6-base]}" ]] \
        || die "the host Qt tools ($host_qt_version) and the Qt source (${ver[qt6-base]}) differ"
    src=$(fetch qt6-base)
    # The DirectWrite font engine and font database are compiled into Qt Gui only together
    # with Direct2D, which is off here; the Windows print engine and platform plugin ask for
    # DirectWrite alone and then do not link. Give them Qt Gui's own condition (the same
    # edit on every run: it is idempotent).
    sed -i -E 's/^#if QT_CONFIG\((directwrite3?)\)$/#if QT_CONFIG(\1) \&\& QT_CONFIG(direct2d)/' \
        "$src/src/printsupport/platform/windows/qprintengine_win.cpp" \
        "$src/src/plugins/platforms/windows/qwindowsintegration.cpp"
    b="$cache/build/qt-${ver[qt6-base]//[:+~]/_}-r$qt_recipe"
    step_started="Qt base"
    log "building Qt base ${ver[qt6-base]} ($(date -u +%H:%M:%S)); this takes the better part of an hour"
    t0=$SECONDS
    # A half-built tree is resumed (ninja continues where it stopped); only a failed configure restarts.
    if [[ ! -e "$b/build.ninja" ]]; then
        rm -rf "$b"
        # INPUT_opengl=no rather than FEATURE_opengl=OFF: the latter leaves dynamicgl on, and the
        # windows plugin then does not compile. tabletevent: the dfsg tarball lacks wintab.h.
        # androiddeployqt: Debian's patches switch it on when cross-compiling.
        cmake -G Ninja -S "$src" -B "$b" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qt" \
            -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF -DBUILD_SHARED_LIBS=ON \
            -DFEATURE_pkg_config=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
            -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF \
            -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF \
            -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
            -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF \
            -DFEATURE_androiddeployqt=OFF -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF \
            > "$b.configure.log" 2>&1 \
            || { tail -n 40 "$b.configure.log" >&2; rm -f "$b/build.ninja"; die "configuring Qt base (log: $b.configure.log)"; }
    fi
    ninja -C "$b" -j "$jobs" > "$b.build.log" 2>&1 || { tail -n 40 "$b.build.log" >&2; die "building Qt base (log: $b.build.log)"; }
    ninja -C "$b" install > "$b.install.log" 2>&1 || die "installing Qt base (log: $b.install.log)"
    touch "$qt/.built"
    log "built Qt base in $((SECONDS - t0)) s"
    step_started=
fi
log "dependencies ready: $deps$( ((engine_only)) || echo ", $qt")"
((deps_only)) && exit 0

source "$here/wineenv.sh"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
export PKG_CONFIG_LIBDIR="$deps/lib/pkgconfig:$deps/share/pkgconfig"
# build_project DIR [cmake options...]: configures and builds the project; warnings and errors
# are shown, the whole output is in DIR/build.log. Test discovery runs the test executables
# under Wine at build time, so the Wine prefix is made first (see wineenv.sh).
build_project() {
    local dir=$1; shift
    mkdir -p "$dir"
    mpc_wine_prefix "$dir/wine"
    printf 'qt=%q\ndeps=%q\n' "$qt" "$deps" > "$dir/prefixes.sh"
    cmake -G Ninja -S "$repo" -B "$dir" -DCMAKE_PREFIX_PATH="$deps" -DCMAKE_BUILD_TYPE=Release \
        -DMPC_BUILD_TESTS=ON -DMPC_BUILD_BENCH=OFF "${launcher[@]}" "$@" > "$dir/configure.log" 2>&1 \
        || { tail -n 40 "$dir/configure.log" >&2; die "configuring the project (log: $dir/configure.log)"; }
    local rc=0
    cmake --build "$dir" -j "$jobs" > "$dir/build.log" 2>&1 || rc=$?
    grep -E -A3 '^FAILED|(warning|error):' "$dir/build.log" >&2 || true
    ((rc == 0)) || die "building the project (log: $dir/build.log)"
}

if ((engine_only)); then
    step_started="the engine"
    t0=$SECONDS
    build_project "$repo/build-win-engine" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DMPC_WITH_QT=OFF
    step_started=
    log "built the engine and the renderer in $((SECONDS - t0)) s"
    echo "$repo/build-win-engine"
    exit 0
fi

# ---------------------------------------------------------------------------------------------
# 6. The project, with its tests, into build-win/; then the program folder and its ZIP.
build="$repo/build-win"
folder="$build/MPCTamboro"
step_started="the project"
t0=$SECONDS
log "building the project into $build ($(date -u +%H:%M:%S))"
build_project "$build" -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$folder" \
    -DMPC_TARGET_SOX_PROGRAM="$deps/bin/sox.exe"
log "built the project in $((SECONDS - t0)) s"

# The program folder: what the install step lays out, then SoX and every DLL and Qt plugin
# the executables load. DLLs are found by reading the import tables, so the list cannot drift.
step_started="the program folder"
rm -rf "$folder"
# The folder is what the ZIP packs, not a program folder a user works in: the install may
# lay it out inside the build tree.
MPC_SCRATCH_PROGRAM_FOLDER=1 cmake --install "$build" > /dev/null || die "installing into $folder"
mkdir -p "$folder/sox"
cp -L "$deps/bin/sox.exe" "$folder/sox/sox.exe"
# SoX's play is sox under another name: the name picks the mode.
cp -L "$deps/bin/sox.exe" "$folder/sox/play.exe"
dll_dirs=("$qt/bin" "$deps/bin" /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
# deploy_dlls FOLDER FILE...: copies into FOLDER every DLL the files import, recursively.
# Imports found in none of dll_dirs are Windows' own (KERNEL32, USER32, ...).
deploy_dlls() {
    local dest=$1; shift
    local queue=("$@") file name dir found
    while ((${#queue[@]})); do
        file=${queue[0]}; queue=("${queue[@]:1}")
        while read -r name; do
            [[ -e "$dest/$name" ]] && continue
            found=
            for dir in "${dll_dirs[@]}"; do
                found=$(find "$dir" -maxdepth 1 -iname "$name" -print -quit 2>/dev/null)
                [[ -n "$found" ]] && break
            done
            [[ -n "$found" ]] || continue
            cp -L "$found" "$dest/$name"
            queue+=("$dest/$name")
        done < <(x86_64-w64-mingw32-objdump -p "$file" | awk '/DLL Name:/{print $3}')
    done
}
mkdir -p "$folder"/{platforms,styles}
cp "$qt/plugins/platforms/qwindows.dll" "$folder/platforms/" || die "Qt has no windows platform plugin"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/" || die "Qt has no windowsvista style plugin"
deploy_dlls "$folder" "$folder"/*.exe "$folder"/platforms/*.dll "$folder"/styles/*.dll
deploy_dlls "$folder/sox" "$folder"/sox/*.exe
deploy_dlls "$folder/wave" "$folder"/wave/*.exe
{
    echo "MPC Tamboro for Windows, built $(date -u +%Y-%m-%d) from $(git -C "$repo" describe --always --dirty 2>/dev/null || echo 'an unknown commit')"
    echo "Qt base ${ver[qt6-base]}"
    cat "$deps/VERSIONS"
    cat "$cache"/debsrc/*.unpatched 2>/dev/null || true
} > "$folder/BUILD-INFO.txt"
zipfile="$build/MPCTamboro-windows-x64.zip"
rm -f "$zipfile"
(cd "$build" && zip -q -r -9 "$zipfile" MPCTamboro) || die "packing $zipfile"
step_started=
log "program folder and ZIP ready in $((SECONDS - t0)) s in all"
echo "$zipfile"
exit 0
}
