#!/usr/bin/env bash
# The main job on the embedded store: builds the release, lays out a fresh
# demo home (the example templates and filter, a demo store of yesterday and
# today), runs the task until its first pass has built a report of every
# template, stops it with SIGTERM, and reads the reports back.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/setup.sh release

home="$root/demo-home"
log="$home/nuv2xls.log"
first_pass_limit=60  # seconds; the first pass starts 10 s after the task

rm -rf "$home"
mkdir -p "$home/Reports/Templates" "$home/Reports/Filters" "$home/Telemetry"
cp examples/templates/*.xls "$home/Reports/Templates/"
# The .xlsx templates under titles of their own: a template of the same name
# in the other format would share its report folder, and be refused.
for xlsx in examples/templates/*.xlsx; do
  name=$(basename "$xlsx")
  cp "$xlsx" "$home/Reports/Templates/${name%%_*}2007_${name#*_}"
done
cp examples/Filters/*.flt "$home/Reports/Filters/"
build/bin/nuv2xls-store demo "$home/Telemetry/DEMO.db"

echo "== NUV2XLS_HOME=demo-home build/bin/nuv2xls DEMO"
NUV2XLS_HOME="$home" build/bin/nuv2xls DEMO </dev/null >"$log" 2>&1 &
task=$!
stop_task() { kill -TERM "$task" 2>/dev/null || true; }
trap stop_task EXIT

outcome=timeout
for ((tick = 0; tick < first_pass_limit * 5; ++tick)); do
  if grep -qs "Следующий запуск через:" "$log"; then outcome=done; break; fi
  if ! kill -0 "$task" 2>/dev/null; then outcome=ended; break; fi
  sleep 0.2
done
stop_task
status=0
wait "$task" || status=$?
trap - EXIT

echo "== The task's log ($log)"
cat "$log"
echo "== Exit status $status"
case $outcome in
  ended) echo "The task ended before its first pass was over: it did not start." >&2; exit 1 ;;
  timeout) echo "The first pass was not over within ${first_pass_limit} s; the task was stopped." >&2; exit 1 ;;
esac

echo "== Reports under demo-home/Reports/<template>/"
reports=()
for folder in "$home"/Reports/*/; do
  name=$(basename "$folder")
  [ "$name" = Templates ] || [ "$name" = Filters ] && continue
  for report in "$folder"*.xls "$folder"*.xlsx; do
    [ -e "$report" ] || continue
    ls -l "$report"
    reports+=("$report")
  done
done
if [ ${#reports[@]} -eq 0 ]; then
  echo "No report was written: the task ran its first pass, but every template ended with an [ERR] line (see the log above)."
  exit 0
fi

echo "== Values read back with xlrd (.xls) and openpyxl (.xlsx)"
/usr/bin/python3 scripts/show_reports.py "${reports[@]}"
