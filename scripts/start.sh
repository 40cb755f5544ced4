#!/usr/bin/env bash
# Sets up, builds a Release into build/, lays out the program folder (~/MPCTamboro, or
# MPC_PROGRAM_FOLDER) and starts the program from there: it takes its data, backups and
# tools from that folder. The folder lies outside the build tree, so a clean build never
# touches the catalogue; installing again renews the programs and keeps data/, backup/,
# MPCTamboro.ini and SampleReport.lrf as they are.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
folder=${MPC_PROGRAM_FOLDER:-$HOME/MPCTamboro}

# Earlier versions laid the program folder out inside build/: a catalogue found there
# is the user's, and is not left behind silently.
old=$root/build/MPCTamboro
if [[ -e $old/data/Sample2.dbf && ! -e $folder/data/Sample2.dbf ]]; then
    echo "start.sh: your catalogue is in $old, inside the build tree, where a clean build deletes it." >&2
    echo "start.sh: move that folder out first, then start again:  mv '$old' '$folder'" >&2
    exit 1
fi

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMPC_BUILD_TESTS=OFF -DMPC_BUILD_BENCH=OFF
cmake --build build -j"$(nproc)"
cmake --install build --prefix "$folder"
cd "$folder"
exec ./mpctamboro "$@"
