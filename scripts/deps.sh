#!/usr/bin/env bash
# Installs the Debian packages that are missing, of one of two groups:
#   scripts/deps.sh tour   what building and running FerrinTour needs
#                          (scripts/tour.sh)
#   scripts/deps.sh        everything: the tour's packages and what the
#                          tests and the benchmarks add (scripts/test.sh)
set -euo pipefail

# The tour: the compiler and build tools, Qt 6 with the platform plugins
# and the fonts its forms use (DejaVu Sans Condensed stands in for the
# faces they name), the libraries the library links (SQLite, ICU, libxml2,
# zlib, unixODBC, the Firebird client library with its headers), and the
# ODBC drivers a user may pick in the connection box.
# The Firebird engine, which the client library loads in-process, is only
# needed to open a Firebird database file: it is in the second group.
tour_packages=(
  build-essential cmake ninja-build pkg-config
  libicu-dev zlib1g-dev libxml2-dev libsqlite3-dev
  unixodbc-dev odbc-postgresql odbc-mariadb libsqliteodbc
  qt6-base-dev qt6-qpa-plugins fonts-dejavu-core fonts-dejavu-extra
  libfbclient2 firebird-dev
)
# The tests and the benchmarks: the compiler cache, the test and benchmark
# frameworks, the independent readers of the writers' tests, the database
# servers and the Firebird engine with its tools, the benchmarks' peer
# libraries and valgrind (the instruction counts).
test_packages=(
  ccache libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libbson-dev
  postgresql mariadb-server firebird3.0-server-core firebird3.0-utils
  libsqlitecpp-dev libsoci-dev libqt6sql6-sqlite valgrind
)

case "${1:-all}" in
  tour) packages=("${tour_packages[@]}") ;;
  all) packages=("${tour_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: scripts/deps.sh [tour]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq </dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
