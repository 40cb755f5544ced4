#!/usr/bin/env bash
# Sets up (the Debian packages that building and running the program need), builds a
# Release into build/, lays out the program folder (~/MPCTamboro, or MPC_PROGRAM_FOLDER)
# and starts the program from there: it takes its data, backups and tools from that
# folder. The folder lies outside the build tree, so a clean build never touches the
# catalogue; installing again renews the programs and keeps data/, backup/,
# MPCTamboro.ini and SampleReport.lrf as they are.
#
# The window needs a display: without one (DISPLAY or WAYLAND_DISPLAY) nothing is set up.
# When the source tree is the one last installed into the same folder (build/start.stamp),
# the installed program starts at once. The steps' output goes to build/start.log and is
# shown when a step fails.
# usage: bash scripts/start.sh [--no-start] [PROGRAM ARGUMENTS...]
set -euo pipefail
# (without dirname, cat or head: on a busy machine every process started costs time
# before the window)
here=${BASH_SOURCE[0]%/*}
[[ $here == "${BASH_SOURCE[0]}" ]] && here=.
cd "$here/.."
root=$PWD
folder=${MPC_PROGRAM_FOLDER:-$HOME/MPCTamboro}
build=$root/build
stamp=$build/start.stamp
log=$build/start.log

start=1
args=()
for arg in "$@"; do
    case "$arg" in
        --no-start) start=0 ;;
        -h|--help)
            echo "usage: bash scripts/start.sh [--no-start] [PROGRAM ARGUMENTS...]"
            echo "  sets up, builds, lays out $folder and starts the program from it;"
            echo "  --no-start does all but the start (no display needed)"
            exit 0 ;;
        --*) echo "start.sh: unknown option '$arg' (see --help)" >&2; exit 2 ;;
        *) args+=("$arg") ;;
    esac
done

# Qt's xcb and wayland platforms need a display server; an explicitly chosen other
# platform (offscreen, vnc, ...) does not.
has_display() {
    [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]] && return 0
    [[ -n ${QT_QPA_PLATFORM:-} && ${QT_QPA_PLATFORM} != xcb* && ${QT_QPA_PLATFORM} != wayland* ]]
}
if ((start)) && ! has_display; then
    echo "start.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset) and MPC Tamboro is a desktop program:" \
         "start it in a desktop session, or under a virtual one with 'xvfb-run bash scripts/start.sh'," \
         "or set up without starting ('bash scripts/start.sh --no-start') and use the headless commands" \
         "('./mpctamboro-cli --help' in $folder)" >&2
    exit 1
fi

# Earlier versions laid the program folder out inside build/: a catalogue found there
# is the user's, and is not left behind silently.
old=$build/MPCTamboro
if [[ -e $old/data/Sample2.dbf && ! -e $folder/data/Sample2.dbf ]]; then
    echo "start.sh: your catalogue is in $old, inside the build tree, where a clean build deletes it." >&2
    echo "start.sh: move that folder out first, then start again:  mv '$old' '$folder'" >&2
    exit 1
fi

# An id of the source tree as it stands: the commit, the state of every changed or
# untracked file and the contents of those there are (ignored files, such as the build
# folders, left out), from a single git call, so that a start stays quick. Prints nothing
# when the repository's top is not this folder, or git cannot tell.
tree_id() {
    [[ -e $root/.git ]] && command -v git >/dev/null || return 0
    local id
    id=$({
        local entry rest i fields head=""
        local -a files=()
        exec 4< <(git -C "$root" --no-optional-locks status --porcelain=v2 -z --branch --untracked-files=all)
        local status_pid=$!
        while IFS= read -r -d '' entry <&4; do
            printf '%s\n' "$entry"
            case $entry in
                "# branch.oid "*) head=${entry#\# branch.oid } ;;
                "1 "* | "2 "* | "u "*)
                    # the path follows 8 fields (changed), 9 (renamed: then the old path) or 10 (unmerged)
                    case ${entry:0:1} in 1) fields=8 ;; 2) fields=9 ;; u) fields=10 ;; esac
                    rest=$entry
                    for ((i = 0; i < fields; i++)); do rest=${rest#* }; done
                    files+=("$rest")
                    if [[ ${entry:0:1} == 2 ]]; then IFS= read -r -d '' entry <&4 && printf '%s\n' "$entry"; fi ;;
                "? "*) files+=("${entry#? }") ;;
            esac
        done
        wait "$status_pid" && [[ $head =~ ^[0-9a-f]{40}$ ]] || exit 1
        # a deleted file has no contents: its status line above stands for it
        if ((${#files[@]})); then (cd "$root" && sha256sum -- "${files[@]}" 2>/dev/null); fi
        true
    } | sha256sum) || return 0
    echo "${id%% *}"
}

# The stamp names the tree and the folder of the last install; without git, a file
# changed after the stamp was written counts as a change.
stamp_text() {
    local id; id=$(tree_id)
    printf 'tree %s\nfolder %s\n' "${id:-unknown (no git): files newer than this stamp}" "$folder"
}
up_to_date() {
    [[ -f $stamp && -x $folder/mpctamboro && -d $folder/data && -d $folder/backup ]] || return 1
    local saved; saved=$(<"$stamp")
    [[ $saved == "$(stamp_text)" ]] || return 1
    if [[ $saved == "tree unknown"* ]]; then
        [[ -z $(find "$root" \( -path "$root/.git" -o -path "$root/build*" \) -prune -o \
                     -newer "$stamp" -print -quit) ]] || return 1
    fi
}

run_program() {
    if [[ ! -e $folder/data/Sample2.dbf ]]; then
        echo "start.sh: no catalogue yet in $folder/data: this first start creates it and says" \
             "\"Database initialized ... start application again\"; press OK, the program ends," \
             "then start it again with: bash scripts/start.sh"
    fi
    cd "$folder"
    exec ./mpctamboro "${args[@]}"
}

if up_to_date; then
    if ((start)); then run_program; fi
    echo "start.sh: $folder holds the program of this source tree already"
    exit 0
fi

say() { echo "start.sh: $*"; }
# run_step WHAT CMD...: CMD's output into the log; when it fails, the end of that output
# and the log's path, and start.sh stops.
run_step() {
    local what=$1; shift
    say "$what"
    local from; from=$(($(wc -l <"$log") + 1))
    printf '== %s: %s\n' "$what" "$*" >>"$log"
    local began=$SECONDS
    if ! "$@" >>"$log" 2>&1 </dev/null; then
        echo "start.sh: failed: $what; the end of its output:" >&2
        tail -n +"$from" "$log" | tail -n 40 >&2
        echo "start.sh: the whole output is in $log" >&2
        exit 1
    fi
    printf '== %s: done in %d s\n' "$what" $((SECONDS - began)) >>"$log"
}
# ninja's "[N/M] ..." lines, counted on one line of the terminal while they go to the log
build_with_progress() {
    local line
    cmake --build "$build" -j"$(nproc)" 2>&1 | while IFS= read -r line; do
        printf '%s\n' "$line"
        if [[ -t 3 && $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
            printf '\r  %s of %s steps' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" >&3
        fi
    done
    local status=${PIPESTATUS[0]}
    if [[ -t 3 ]]; then printf '\r\033[K' >&3; fi
    return "$status"
}

mkdir -p "$build"
rm -f "$stamp"
# taken before the build, so that a file changed while it runs makes the next start build again
stamp_text >"$stamp.new"
: >"$log"
exec 3>&1
say "setting up, building and laying out $folder; the steps' output goes to $log"
run_step "Debian packages (scripts/setup.sh; asks for your sudo password when not root)" bash scripts/setup.sh
run_step "configuring the build" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DMPC_BUILD_TESTS=OFF -DMPC_BUILD_BENCH=OFF
run_step "building (the first time about 3 minutes on two idle cores)" build_with_progress
run_step "laying out the program folder $folder" cmake --install "$build" --prefix "$folder"
mv "$stamp.new" "$stamp"
exec 3>&-

if ((start)); then run_program; fi
say "done; start the program with: bash scripts/start.sh"
