#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev zlib1g-dev libxml2-dev libsqlite3-dev
  nlohmann-json3-dev libbson-dev
  unixodbc-dev odbc-postgresql odbc-mariadb libsqliteodbc
  postgresql mariadb-server
  qt6-base-dev qt6-qpa-plugins fonts-dejavu-core fonts-dejavu-extra
  libsqlitecpp-dev libsoci-dev libqt6sql6-sqlite valgrind
  firebird3.0-server-core libfbclient2 firebird-dev firebird3.0-utils
)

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
