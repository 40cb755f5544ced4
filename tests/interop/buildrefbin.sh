#!/bin/sh
# Builds the reference engine's tools into OUT and, when that fails, says which Debian
# package is missing instead of leaving the reader with a compiler log.
# usage: buildrefbin.sh REFERENCE_ENGINE_DIR OUT
set -u
src=$1 out=$2

missing() {
    echo "The reference dBase engine's tools cannot be built: $1." >&2
    echo "Install Debian's $2 (bash scripts/setup.sh --tests installs it), then run the tests again." >&2
    exit 1
}

command -v fpc >/dev/null 2>&1 || missing "the Free Pascal compiler fpc is not installed" fp-compiler
command -v ld >/dev/null 2>&1 || missing "the linker ld is not installed" binutils

log=$(sh "$src/build.sh" "$out" 2>&1) && { printf '%s\n' "$log"; exit 0; }
printf '%s\n' "$log" >&2
unit=$(printf '%s\n' "$log" | sed -n "s/.*Can't find unit \([A-Za-z0-9_]*\).*/\1/p" | head -n 1)
case $(printf '%s' "$unit" | tr '[:upper:]' '[:lower:]') in
    '') ;;
    db|dbf|dbf_common|dbf_fields|bufdataset|sqldb) missing "the Free Pascal unit $unit (fcl-db) is missing" fp-units-fcl ;;
    classes|sysutils|math|strutils|variants|types|typinfo) missing "the Free Pascal unit $unit is missing" fp-units-rtl ;;
    *) missing "the Free Pascal unit $unit is missing" "fp-units-fcl or fp-units-base" ;;
esac
echo "The reference dBase engine's tools failed to build (see the compiler output above)." >&2
exit 1
