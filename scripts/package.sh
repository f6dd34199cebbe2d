#!/usr/bin/env bash
# Builds the Debian package from a clean copy of the tree, in build-deb/, and
# checks it. The copy holds the files git tracks, as they are in the working
# tree: a file not added to git is left out, as from a fresh clone.
#   scripts/package.sh          build-deb/nuv2xls_<version>_amd64.deb, then tests/packaging/check_package.sh
#   scripts/package.sh --build  only the package
# NUV2XLS_JOBS sets the number of compile jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out="$root/build-deb"
rm -rf "$out"
mkdir -p "$out/src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached | while IFS= read -r -d '' f; do
    [ -e "$f" ] && printf '%s\0' "$f"
  done | tar --null -T - -cf - | tar -xf - -C "$out/src"
else
  tar --exclude='./build*' --exclude=./demo-home -cf - . | tar -xf - -C "$out/src"
fi

start=$(date +%s)
# As a packager or sbuild builds it: dpkg-buildpackage with the options of
# the environment (debian/rules says why dh_auto_test runs nothing).
(cd "$out/src" && dpkg-buildpackage -us -uc -b -j"${NUV2XLS_JOBS:-$(nproc)}" >"$out/build.log" 2>&1) || {
  tail -n 50 "$out/build.log" >&2
  echo "dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
}
deb=$(ls "$out"/nuv2xls_*_amd64.deb)
echo "built $deb in $(($(date +%s) - start)) s"
[ "${1:-}" = --build ] && exit 0
tests/packaging/check_package.sh "$deb"
