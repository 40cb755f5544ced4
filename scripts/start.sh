#!/usr/bin/env bash
# Sets up, builds a Release into build/, lays out the program folder build/MPCTamboro
# and starts the program from there (it takes its data, backups and tools from that folder).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMPC_BUILD_TESTS=OFF -DMPC_BUILD_BENCH=OFF
cmake --build build -j"$(nproc)"
cmake --install build
cd build/MPCTamboro
exec ./mpctamboro "$@"
