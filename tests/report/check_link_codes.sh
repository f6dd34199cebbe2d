#!/usr/bin/env bash
# The table of link codes (report/LinkCodes.h) drives the builder, the
# template check and the tests' oracle: each compiles as it is, and none
# compiles once the table has a read of a new kind that it does not handle.
#   tests/report/check_link_codes.sh COMPILER SOURCE_DIR -IDIR...
set -uo pipefail
compiler=$1
source_dir=$2
shift 2
work=$(mktemp -d /tmp/nuv2xls-link-codes.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/report"
sed 's/^\(  EventTable, .*\)$/  NewKindOfRead,\n\1/' "$source_dir/src/report/LinkCodes.h" >"$work/report/LinkCodes.h"
grep -q NewKindOfRead "$work/report/LinkCodes.h" || { echo "FAIL: no place for a new read in LinkCodes.h" >&2; exit 1; }
failures=0
for file in src/report/ReportBuilder.cpp src/report/TemplateCheck.cpp tests/report/ReportOracle.cpp; do
  compile=("$compiler" -std=c++20 -fsyntax-only -Werror=switch "$@" "$source_dir/$file")
  if ! out=$("${compile[@]}" 2>&1); then
    echo "FAIL: $file does not compile as it is:"$'\n'"$out" >&2
    failures=$((failures + 1))
  elif out=$("$compiler" -I"$work" "${compile[@]:1}" 2>&1) || ! grep -q "NewKindOfRead" <<<"$out"; then
    echo "FAIL: $file compiles with a read of a new kind in the table:"$'\n'"$out" >&2
    failures=$((failures + 1))
  else
    echo "ok: $file stops at a read of a new kind"
  fi
done
exit $((failures != 0))
