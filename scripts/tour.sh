#!/usr/bin/env bash
# Builds everything in release form and starts FerrinTour on its embedded
# SQLite default database.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFERRIN_UNITY=ON -DFERRIN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

if [ -x "$build/FerrinTour" ]; then
  exec "$build/FerrinTour" "$@"
else
  echo "The library is built; the FerrinTour application is not built yet."
fi
