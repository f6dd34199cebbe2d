#!/usr/bin/env bash
# The committed templates are what their ODS sources make: regenerates them
# into a temporary folder and compares what xlrd reads from both.
set -euo pipefail
here=$(dirname "$0")
examples=$(realpath "$here/../../examples")
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
"$examples/make-templates.sh" "$fresh" >/dev/null 2>&1
/usr/bin/python3 "$here/check_templates.py" "$examples" --compare "$fresh"
