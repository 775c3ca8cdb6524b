#!/usr/bin/env bash
# Builds FerrinTour in release form (the program, with the scripts and the
# default SQLite database in its run folder) and starts it on that
# database. It installs only the packages the tour needs (the first group
# of scripts/deps.sh: no database server, test framework or benchmark
# peer), and builds only the program and what it needs; no server is used.
# Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh tour

build=build/tour
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFERRIN_UNITY=ON -DFERRIN_TESTS=OFF \
  -DFERRIN_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target FerrinTour

exec "$build/Tour/FerrinTour" "$@"
