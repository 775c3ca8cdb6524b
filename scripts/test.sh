#!/usr/bin/env bash
# Builds the sanitizer configuration (AddressSanitizer + UndefinedBehavior-
# Sanitizer) and runs every test, then builds the release configuration
# without unity build and links the benchmark programs (they are not run),
# so that both configurations are known to build. Extra arguments go to
# ctest and skip the release build, for example
#   scripts/test.sh -R test_source
#   GTEST_FILTER='DictionaryTest.*' scripts/test.sh -R test_source
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
source scripts/servers.sh

jobs=$(nproc)
cmake -S . -B build/asan -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
  -DFERRIN_SANITIZE=ON -DFERRIN_UNITY=ON -DFERRIN_TESTS=ON >/dev/null
cmake --build build/asan -j "$jobs"
(cd build/asan && ctest --output-on-failure -j "$jobs" "$@")

if (($# == 0)); then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DFERRIN_UNITY=OFF -DFERRIN_TESTS=OFF -DFERRIN_BENCH=ON >/dev/null
  cmake --build build/release -j "$jobs"
fi
