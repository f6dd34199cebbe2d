#!/usr/bin/env bash
# Regenerates examples/templates/*.xls and *.xlsx from the flat ODS sources
# in examples/src with LibreOffice Calc (Excel 97-2003 and 2007 exports). A private
# LibreOffice profile keeps it apart from any office instance already running.
#   examples/make-templates.sh [OUTPUT_FOLDER]     default: examples/templates
set -euo pipefail
out=$(realpath -m "${1:-$(dirname "$0")/templates}")
cd "$(dirname "$0")"
command -v soffice >/dev/null || { echo "soffice not found: install libreoffice-calc" >&2; exit 1; }
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
mkdir -p "$out"
soffice -env:UserInstallation="file://$profile" --headless --norestore \
  --convert-to "xls:MS Excel 97" --outdir "$out" src/*.fods
soffice -env:UserInstallation="file://$profile" --headless --norestore \
  --convert-to "xlsx:Calc MS Excel 2007 XML" --outdir "$out" src/*.fods
ls -l "$out"/*.xls "$out"/*.xlsx
