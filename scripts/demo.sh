#!/usr/bin/env bash
# The main job on the embedded store: templates in, reports out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh release
fixture="../shared/fixtures/xls/templates/Сутки_d1.xls"
out="demo-home/Reports"
mkdir -p "$out"
for tool in build/bin/nuv2xls-xls; do
  if [ -x "$tool" ]; then
    "$tool" streams "$fixture"
    "$tool" copy "$fixture" "$out/copy.xls"
    echo "Wrote $out/copy.xls"
  else
    echo "Nothing to run yet: $tool is not built"
  fi
done
