#!/usr/bin/env bash
# bash start_test.sh START_SH
# The start script, on a throw-away source tree whose set-up script and cmake are
# stand-ins that record their calls (no apt, no build):
#  - without a display it prints one line of advice and stops before any set-up;
#  - --no-start needs no display; a failing step shows its output and the log's path;
#  - the set-up and build chatter goes to build/start.log, not to the terminal;
#  - a second start of an unchanged tree only starts the installed program, quietly;
#    a changed, added or committed file, another program folder, a missing program,
#    a failed build or a file edited while the build ran make it set up and build
#    again; without git, a file newer than the stamp does.
set -uo pipefail
start_sh=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/mpc-start-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
src=$tmp/src calls=$tmp/calls folder=$tmp/MPCTamboro
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

mkdir -p "$src/scripts" "$tmp/bin"
cp "$start_sh" "$src/scripts/start.sh"
cat >"$src/scripts/setup.sh" <<EOF
echo setup >>"$calls"
echo "Reading package lists..."
if [[ -e "$tmp/setup-fails" ]]; then echo "E: Unable to locate package libnowhere-dev"; exit 100; fi
EOF
# cmake: configure chatters, build fails on demand, install lays out a program that
# prints its folder and arguments
cat >"$tmp/bin/cmake" <<EOF
#!/usr/bin/env bash
echo "cmake \$1" >>"$calls"
case "\$1" in
  -S) echo "-- Could NOT find XKB (missing: XKB_LIBRARY)" ;;
  --build) echo "[1/2] Building CXX object app/main.cpp.o"
           if [[ -e "$tmp/build-fails" ]]; then echo "main.cpp:1:1: error: expected unqualified-id"; exit 1; fi
           if [[ -e "$tmp/edit-while-building" ]]; then sleep 0.05; echo "// edited while building" >>"$src/main.cpp"; fi ;;
  --install) prefix=\$4
             mkdir -p "\$prefix/data" "\$prefix/backup"
             printf '#!/bin/sh\necho "program started in \$(pwd) with: \$*"\n' >"\$prefix/mpctamboro"
             chmod +x "\$prefix/mpctamboro" ;;
esac
EOF
chmod +x "$tmp/bin/cmake"
echo '/build*/' >"$src/.gitignore"
echo 'int main() {}' >"$src/main.cpp"
git_() { git -C "$src" -c init.defaultBranch=main -c user.name=test -c user.email=test@example.com "$@" >/dev/null; }
git_ init -q && git_ add -A && git_ commit -q -m first || { echo "FAILED: no git repository"; exit 1; }

# start [ENV...] -- [ARGS...]: runs the start script; sets rc, out, err, ran (the calls)
start() {
    local envs=()
    while [[ $1 != -- ]]; do envs+=("$1"); shift; done
    shift
    rm -f "$calls"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$tmp/bin:$PATH" \
        MPC_PROGRAM_FOLDER="$folder" "${envs[@]}" bash "$src/scripts/start.sh" "$@" \
        >"$tmp/out" 2>"$tmp/err" </dev/null
    rc=$?
    out=$(cat "$tmp/out") err=$(cat "$tmp/err")
    ran=$(cat "$calls" 2>/dev/null | tr "\n" ",")
}
full_run="setup,cmake -S,cmake --build,cmake --install,"
expect_full() { [[ $rc == 0 && $ran == "$full_run" ]] || fail "$1: no full set-up and build (exit $rc, calls '$ran'): $err"; }
expect_quick() {
    [[ $rc == 0 && -z $ran && $out == "program started in $folder with: "* && $out != *$'\n'* && -z $err ]] ||
        fail "$1: not a quiet start of the installed program (exit $rc, calls '$ran'): $out $err"
}

# no display: one line naming the ways on, before any set-up
start -- ; nlines=$(printf '%s\n' "$err" | wc -l)
[[ $rc != 0 && -z $out && $nlines == 1 ]] || fail "no display: exit $rc, $nlines line(s): $out $err"
for word in "desktop session" xvfb-run mpctamboro-cli --no-start; do
    [[ $err == *"$word"* ]] || fail "no display: the advice does not name '$word': $err"
done
[[ -z $ran && ! -e $src/build ]] || fail "no display: set-up began (calls '$ran')"
start WAYLAND_DISPLAY=wayland-0 -- --no-start
[[ $rc == 0 && $ran == "$full_run" ]] || fail "WAYLAND_DISPLAY does not count as a display"
start QT_QPA_PLATFORM=offscreen -- --no-start
[[ $rc == 0 ]] || fail "QT_QPA_PLATFORM=offscreen is refused as having no display"

# a failing step: its output and where the log is; nothing after it runs
rm -rf "$src/build"
touch "$tmp/setup-fails"
start -- --no-start
[[ $rc != 0 && $err == *"failed: Debian packages"* && $err == *"libnowhere-dev"* &&
   $err == *"$src/build/start.log"* && $ran == "setup," ]] ||
    fail "failing set-up: exit $rc, calls '$ran': $err"
rm "$tmp/setup-fails"

# the first start: the chatter in the log, the first-start hint, then the program
start DISPLAY=:97 -- -style fusion
expect_full "first start"
[[ $out == *"Database initialized"*"bash scripts/start.sh"* ]] || fail "first start: no word on the message box: $out"
[[ $out == *"program started in $folder with: -style fusion" ]] || fail "first start: program not started: $out"
[[ $out$err != *"Could NOT find"* && $out$err != *"[1/2]"* && $out$err != *"Reading package"* ]] ||
    fail "the steps' output reached the terminal: $out $err"
grep -q "Could NOT find XKB" "$src/build/start.log" || fail "the configure output is not in build/start.log"

# unchanged: the installed program at once, quietly
touch "$folder/data/Sample2.dbf"
start DISPLAY=:97 -- ; expect_quick "second start"
start -- --no-start
[[ $rc == 0 && -z $ran ]] || fail "--no-start on an unchanged tree built again (calls '$ran')"

# what counts as a change
echo '// edited' >>"$src/main.cpp"
start DISPLAY=:97 -- ; expect_full "edited tracked file"
start DISPLAY=:97 -- ; expect_quick "after the edited file was built"
echo '// edited again' >>"$src/main.cpp"
start DISPLAY=:97 -- ; expect_full "tracked file edited again, uncommitted"
git_ commit -q -am edit
start DISPLAY=:97 -- ; expect_full "new commit"
echo 'new' >"$src/added.cpp"
start DISPLAY=:97 -- ; expect_full "added untracked file"
echo 'changed' >"$src/added.cpp"
start DISPLAY=:97 -- ; expect_full "changed untracked file"
start DISPLAY=:97 MPC_PROGRAM_FOLDER="$tmp/Other" -- --no-start ; expect_full "another program folder"
start DISPLAY=:97 -- ; expect_full "back to the first folder"
rm "$folder/mpctamboro"
start DISPLAY=:97 -- ; expect_full "program removed from the folder"
echo "x" >"$src/build/ignored.o"
start DISPLAY=:97 -- ; expect_quick "a file in the ignored build folder"

# a file edited while the build runs is built at the next start
touch "$tmp/edit-while-building"
echo '// to build' >>"$src/main.cpp"
start DISPLAY=:97 -- ; expect_full "edited while building, first"
rm "$tmp/edit-while-building"
start DISPLAY=:97 -- ; expect_full "edited while building, next start"

# a failed build leaves no stamp: the next start builds again
echo '// broken' >>"$src/main.cpp"
touch "$tmp/build-fails"
start DISPLAY=:97 --
[[ $rc != 0 && $err == *"failed: building"* && $err == *"expected unqualified-id"* && $ran != *install* ]] ||
    fail "failing build: exit $rc, calls '$ran': $err"
rm "$tmp/build-fails"
git -C "$src" checkout -q main.cpp
start DISPLAY=:97 -- ; expect_full "after a failed build of the same tree"

# without git: the stamp's time decides
rm -rf "$src/.git"
start DISPLAY=:97 -- ; expect_full "no git, first"
start DISPLAY=:97 -- ; expect_quick "no git, unchanged"
sleep 0.05; echo '// later' >>"$src/main.cpp"
start DISPLAY=:97 -- ; expect_full "no git, file changed"
touch "$tmp/edit-while-building"
sleep 0.05; echo '// to build' >>"$src/main.cpp"
start DISPLAY=:97 -- ; expect_full "no git, edited while building, first"
rm "$tmp/edit-while-building"
start DISPLAY=:97 -- ; expect_full "no git, edited while building, next start"

if ((failures)); then echo "$failures failure(s)"; exit 1; fi
echo "start script: all cases passed"
