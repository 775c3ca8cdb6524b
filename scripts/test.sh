#!/usr/bin/env bash
# Builds the sanitizer configuration (AddressSanitizer + UndefinedBehavior-
# Sanitizer) and runs every test. Extra arguments go to ctest, for example
#   scripts/test.sh -R DictionaryTest
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
source scripts/servers.sh

build=build/asan
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DFERRIN_SANITIZE=ON -DFERRIN_UNITY=ON -DFERRIN_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
