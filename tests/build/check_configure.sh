#!/usr/bin/env bash
# A test cannot vanish from the suite without a word: a copy of the tree's
# build files configures, and the same copy with a library renamed or a test
# folder gone stops the configuration, naming what is missing.
#   tests/build/check_configure.sh SOURCE_DIR
set -uo pipefail
source_dir=$(realpath "$1")
work=$(mktemp -d /tmp/nuv2xls-configure.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# What the configuration reads: the build files and the sources they list,
# without the fixtures and corpora.
tar -C "$source_dir" --exclude='./build*' --exclude=./.git --exclude=./tests/fixtures \
  --exclude=./tests/fuzz-corpus --exclude=./demo-home -cf - . | tar -xf - -C "$work" || exit 1
pristine="$work/pristine"
mkdir "$pristine"
(cd "$work" && find . -mindepth 1 -maxdepth 1 ! -name pristine -exec mv {} pristine/ \;)

configure() {  # configure DIR: the output of a configuration of DIR
  cmake -S "$1" -B "$1/build" -G Ninja -DNUV2XLS_SANITIZE=ON 2>&1
}

# case NAME WANTED EDIT...: a copy edited by the command EDIT (run in the copy)
# must fail to configure with WANTED in its output.
case_of() {
  local name=$1 wanted=$2
  shift 2
  local copy="$work/$name"
  cp -a "$pristine" "$copy"
  (cd "$copy" && "$@") || { fail "$name: the edit failed"; return; }
  local out
  if out=$(configure "$copy"); then
    fail "$name: the configuration passed"
  elif ! grep -q -- "$wanted" <<<"$out"; then
    fail "$name: the configuration failed without naming $wanted:"$'\n'"$out"
  else
    echo "ok: $name stops the configuration ($wanted named)"
  fi
  rm -rf "$copy"
}

if out=$(configure "$pristine"); then
  echo "ok: the tree configures"
else
  fail "the tree does not configure:"$'\n'"$out"
fi
rm -rf "$pristine/build"

# Renamed in the product's build files, not in the tests'.
rename() {  # rename OLD NEW FILE...: the target OLD is NEW in the files
  local old=$1 new=$2
  shift 2
  sed -i -E "s/(^|[^a-z_-])$old([^a-z_-]|\$)/\1$new\2/g" "$@"
}
case_of renamed-library 'Target "report_tests" has LINK_LIBRARIES_ONLY_TARGETS' \
  rename nuv2xls_report nuv2xls_reports src/report/CMakeLists.txt src/task/CMakeLists.txt tools/nuv2xls-report/CMakeLists.txt
case_of renamed-program 'dependency target "nuv2xls-report"' \
  rename nuv2xls-report nuv2xls-reports tools/nuv2xls-report/CMakeLists.txt packaging/CMakeLists.txt
case_of missing-test-folder 'source "viewer" which is not an existing directory' rm -r tests/viewer
case_of missing-source-folder 'source "mail" which is not an existing directory' rm -r src/mail

[ $failures -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
