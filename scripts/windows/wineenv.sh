# Sourced by build.sh and test.sh: runs Windows executables of the build tree under Wine.
# Needs $qt and $deps (the prefixes of the cross-built Qt and libraries).

# mpc_wine_prefix DIR: a Wine prefix of our own in DIR (made on first use), set up for tests:
# the DLLs are taken from the prefixes (WINEPATH), and Qt programs start on the headless
# offscreen platform. Wine does not pass QT_* variables from the Linux environment, so the
# platform is set in the prefix's own environment; a window run passes "-platform windows".
# The temporary folder is Linux's /tmp (drive Z:), so that a test working in a temporary
# folder still reaches the build and source trees by their Linux paths (which Windows reads
# on the current drive).
mpc_wine_prefix() {
    export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEPATH="$qt/bin;$deps/bin;/usr/lib/gcc/x86_64-w64-mingw32/12-posix;/usr/x86_64-w64-mingw32/lib"
    if [[ ! -e "$WINEPREFIX/.mpc-ready-2" ]]; then
        mkdir -p "$WINEPREFIX"
        wineboot -i > /dev/null 2>&1 || { echo "wineenv.sh: wineboot failed in $WINEPREFIX" >&2; return 1; }
        wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f > /dev/null 2>&1 \
            || { echo "wineenv.sh: could not set QT_QPA_PLATFORM in $WINEPREFIX" >&2; return 1; }
        local var
        for var in TEMP TMP; do
            wine reg add 'HKCU\Environment' /v "$var" /d 'Z:\tmp' /f > /dev/null 2>&1 \
                || { echo "wineenv.sh: could not set $var in $WINEPREFIX" >&2; return 1; }
        done
        wineserver -w
        touch "$WINEPREFIX/.mpc-ready-2"
    fi
    # Wine has neither "MS Sans Serif" nor "Courier New"; the faces the program puts
    # in their place on Linux (Liberation) are installed into the prefix, so that the
    # window is measured as a Windows machine with those fonts shows it.
    # Qt's offscreen platform reads its fonts from QT_QPA_FONTDIR, not from the system.
    local fonts="$WINEPREFIX/drive_c/windows/Fonts" face
    for face in /usr/share/fonts/truetype/liberation2/Liberation{Sans,Mono}-*.ttf; do
        [[ -e "$face" && ! -e "$fonts/${face##*/}" ]] && { mkdir -p "$fonts"; cp "$face" "$fonts/"; }
    done
    if [[ ! -e "$WINEPREFIX/.mpc-fonts-1" ]]; then
        wine reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /d 'C:\windows\Fonts' /f > /dev/null 2>&1 \
            || { echo "wineenv.sh: could not set QT_QPA_FONTDIR in $WINEPREFIX" >&2; return 1; }
        wineserver -w
        touch "$WINEPREFIX/.mpc-fonts-1"
    fi
    return 0
}
