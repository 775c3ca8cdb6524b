#!/usr/bin/env bash
# Builds the sanitizer configuration (AddressSanitizer + UndefinedBehavior-
# Sanitizer) and runs every test; then builds the library and its
# concurrency tests (test_concurrency) with ThreadSanitizer in build/tsan,
# without the tour, and runs them; then builds the release configuration
# without unity build and links the benchmark programs (they are not run),
# so that the configurations are known to build, and last builds and runs
# tests/Subproject, a project that adds the library with add_subdirectory.
# Every build treats warnings as errors. First of all, scripts/check-layers.sh
# checks that no include runs up the library's layers. Extra arguments go to
# ctest and skip the ThreadSanitizer build, the release build and the
# subproject, for example
#   scripts/test.sh -R test_source
#   GTEST_FILTER='DictionaryTest.*' scripts/test.sh -R test_source
#
# The release build lies outside the checkout, in the folder beside it
# named after it with "-release" (../ferrin-release for a checkout
# "ferrin"; FERRIN_RELEASE_DIR chooses another), so a build folder outside
# the source tree stays known to work while a fixed folder keeps the
# incremental build and the compiler cache warm between runs. The
# subproject is configured in a fresh temporary folder each run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/check-layers.sh
scripts/deps.sh
source scripts/servers.sh

jobs=$(nproc)
cmake -S . -B build/asan -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
  -DFERRIN_SANITIZE=ON -DFERRIN_UNITY=ON -DFERRIN_TESTS=ON -DFERRIN_WERROR=ON >/dev/null
cmake --build build/asan -j "$jobs"
(cd build/asan && ctest --output-on-failure -j "$jobs" "$@")

if (($# == 0)); then
  # A race report fails the run at once (TSAN_OPTIONS, set by the ctest
  # entry).
  cmake -S . -B build/tsan -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
    -DFERRIN_TSAN=ON -DFERRIN_TOUR=OFF -DFERRIN_UNITY=ON -DFERRIN_TESTS=ON -DFERRIN_WERROR=ON >/dev/null
  cmake --build build/tsan -j "$jobs"
  (cd build/tsan && ctest --output-on-failure -j "$jobs")

  release=${FERRIN_RELEASE_DIR:-$(cd .. && pwd)/$(basename "$PWD")-release}
  cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DFERRIN_UNITY=OFF -DFERRIN_TESTS=OFF -DFERRIN_BENCH=ON -DFERRIN_WERROR=ON >/dev/null
  cmake --build "$release" -j "$jobs"

  subproject=$(mktemp -d)
  trap 'rm -rf "$subproject"; ferrin_srv_stop' EXIT
  cmake -S tests/Subproject -B "$subproject/build" -G Ninja -DFERRIN_WERROR=ON >/dev/null
  cmake --build "$subproject/build" -j "$jobs"
  "$subproject/build/EmbeddedFerrin" "$subproject/embedded.db3"
fi
