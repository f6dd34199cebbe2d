#!/usr/bin/env bash
# Installs the Debian packages a build needs (idempotent, quiet when all are
# present), then configures and builds:
#   scripts/setup.sh          release build in build/: what building and running the task need
#   scripts/setup.sh test     the sanitizer test build in build-test/, and what the tests need
#                             besides (independent readers, LibreOffice, an SMTP server, clang
#                             for fuzzing, the package tools)
#   scripts/setup.sh bench    the benchmark build in build-bench/, and what the benchmarks
#                             compare against (Apache POI with a JDK, GNU time)
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-release}

# Building and running the task and its tools.
build_packages=(
  build-essential cmake ninja-build pkg-config g++
  libsqlite3-dev sqlite3 libpq-dev libpcre2-dev libssl-dev libgmime-3.0-dev
  nlohmann-json3-dev  # the event log viewer
  libmicrohttpd-dev libcrypt-dev  # the viewer's event-driven server, operator password hashes
  libidn2-dev  # international mail domains
  libzip-dev libexpat1-dev  # .xlsx templates
  ca-certificates
  python3 python3-xlrd  # scripts/demo.sh reads its reports back
)
# Only the tests: GoogleTest, readers and writers of .xls files, a real SMTP
# server, clang for the fuzz targets, and what builds and checks the Debian
# package (scripts/package.sh).
test_packages=(
  libgtest-dev libgmock-dev
  python3-olefile python3-openpyxl python3-aiosmtpd
  postgresql-15 postgresql-client-15
  libreoffice-calc
  clang-14 libclang-rt-14-dev clang-format-14
  debhelper dpkg-dev fakeroot lintian pandoc man-db systemd git
  chromium chromium-driver python3-selenium  # the viewer's browser tests
)
# Only the benchmarks.
bench_packages=(
  libbenchmark-dev
  libapache-poi-java default-jre-headless openjdk-17-jdk-headless
  time
)

packages=("${build_packages[@]}")
case $mode in
  test) packages+=("${test_packages[@]}") ;;
  bench) packages+=("${bench_packages[@]}") ;;
  release) ;;
  *) echo "usage: $0 [release|test|bench]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

jobs=$(nproc)
case $mode in
  test)
    cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNUV2XLS_SANITIZE=ON >/dev/null
    cmake --build build-test -j "$jobs"
    ;;
  bench)
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNUV2XLS_TESTS=OFF -DNUV2XLS_BENCH=ON >/dev/null
    cmake --build build-bench -j "$jobs"
    ;;
  release)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DNUV2XLS_TESTS=OFF >/dev/null
    cmake --build build -j "$jobs"
    ;;
esac
