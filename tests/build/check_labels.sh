#!/usr/bin/env bash
# Every test of the build has the label quick or slow, so that
# `ctest -L quick` and `ctest -L slow` together run the whole suite.
#   tests/build/check_labels.sh BUILD_DIR
set -uo pipefail
unlabelled=$(ctest --test-dir "$1" -N -LE '^(quick|slow)$' 2>&1)
if ! grep -q '^Total Tests: 0$' <<<"$unlabelled"; then
  echo "FAIL: tests without the label quick or slow:"$'\n'"$unlabelled" >&2
  exit 1
fi
both=$(ctest --test-dir "$1" -N -L '^quick$' -L '^slow$' 2>&1)
if ! grep -q '^Total Tests: 0$' <<<"$both"; then
  echo "FAIL: tests labelled both quick and slow:"$'\n'"$both" >&2
  exit 1
fi
echo "ok: $(ctest --test-dir "$1" -N -L '^quick$' | tail -n 1 | sed 's/Total Tests/quick tests/'), $(ctest --test-dir "$1" -N -L '^slow$' | tail -n 1 | sed 's/Total Tests/slow tests/')"
