#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need on a Debian
# machine (idempotent, quiet when all is present), then configures and builds.
#   scripts/setup.sh          release build in build/ (the task and its tools)
#   scripts/setup.sh test     the sanitizer test build in build-test/
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config g++
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3 libpcre2-dev libcurl4-openssl-dev libgmime-3.0-dev
  clang-14 libclang-rt-14-dev
  python3 python3-xlrd python3-olefile python3-aiosmtpd
  libreoffice-calc libapache-poi-java default-jre-headless openjdk-17-jdk-headless
  ca-certificates time
  libcpp-httplib-dev nlohmann-json3-dev chromium chromium-driver python3-selenium
)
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
case "${1:-release}" in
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
  *) echo "usage: $0 [release|test|bench]" >&2; exit 2 ;;
esac
