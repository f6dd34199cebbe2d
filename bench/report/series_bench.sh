#!/usr/bin/env bash
# 50,000 series cells (Ряды50_d1.xls: 50 links of 1,000 minute values) built
# by nuv2xls-report from the embedded store and from a local PostgreSQL server,
# next to the same 50,000 lookups made in one statement by the sqlite3 and psql
# command-line tools over the same rows. Each command runs as its own process:
# best wall time of RUNS runs, and its peak memory (GNU time).
#   bench/report/series_bench.sh [BUILD_DIR] [RUNS]     default build-bench, 5
runs=${2:-5}
source "$(dirname "$0")/../pg_bench.sh" series-bench "${1:-build-bench}"

template=$source/tests/report/templates/Ряды50_d1.xls
day="05.03.2024 00:00:00"
t0=$(date -d "2024-03-05 00:00:00" +%s)

# A day of minutes for each of the points TT7:1:1 to TT7:1:50.
awk -v t0="$t0" 'BEGIN { print "kind,channel,rtu,point,time,value";
  for (p = 1; p <= 50; p++) for (m = 0; m < 1440; m++) printf "TT,7,1,%d,%d,%d.%03d\n", p, t0 + 60 * m, p, m % 1000 }' \
  >"$work/archives.csv"

pg=$NUV2XLS_TELEMETRY
NUV2XLS_TELEMETRY=$work/store.db "$bin/nuv2xls-store" create "$work/store.db" >/dev/null
NUV2XLS_TELEMETRY=$work/store.db "$bin/nuv2xls-store" import "$work/store.db" archives "$work/archives.csv" >/dev/null
"$bin/nuv2xls-store" create pg:bench >/dev/null
"$bin/nuv2xls-store" import pg:bench archives "$work/archives.csv" >/dev/null
"${sql[@]}" -c "VACUUM ANALYZE bench.archive_values" >/dev/null

# The reading rule of one cell: the latest value at or before its time and
# later than the time minus the archive's step (60 s), one probe per cell.
probe='(SELECT value FROM %s WHERE kind = 32769 AND channel = 7 AND rtu = 1 AND point = p AND archive = 0
  AND utime <= TT AND utime > TT - 60 ORDER BY utime DESC LIMIT 1)'
sqlite_sql="WITH RECURSIVE pt(p) AS (SELECT 1 UNION ALL SELECT p + 1 FROM pt WHERE p < 50),
  mt(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM mt WHERE i < 999)
  SELECT p, i, $(printf "$probe" archive_values | sed "s/TT/($t0 + 60 * i)/g") FROM pt, mt;"
pg_sql="SELECT p, i, $(printf "$probe" bench.archive_values | sed "s/TT/($t0 + 60 * i)/g")
  FROM generate_series(1, 50) p, generate_series(0, 999) i;"

# measure NAME COMMAND...: best wall time in ms of the runs, and the peak
# resident memory in MiB of that run.
measure() {
  local name=$1 best=0 peak=0
  shift
  for _ in $(seq "$runs"); do
    rm -f "$work/out.xls"
    local start end ms
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/mem" "$@" >"$work/stdout" 2>"$work/stderr" ||
      { echo "$name failed:"; cat "$work/stderr"; exit 1; }
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    if [ "$best" = 0 ] || [ "$ms" -lt "$best" ]; then best=$ms; peak=$(tail -1 "$work/mem"); fi
  done
  [ ! -f "$work/out.xls" ] || mv "$work/out.xls" "$work/$name.xls"
  printf '%-44s %8d ms %8.1f MiB\n' "$name" "$best" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
  echo "$best" >"$work/$name.ms"
}

echo "50 links x 1,000 minute values = 50,000 series cells; best of $runs; wall time, peak memory"
measure sqlite3 sqlite3 -readonly "$work/store.db" "$sqlite_sql"
[ "$(wc -l <"$work/stdout")" = 50000 ] || { echo "sqlite3 gave $(wc -l <"$work/stdout") rows"; exit 1; }
measure report-sqlite env NUV2XLS_TELEMETRY="$work/store.db" "$bin/nuv2xls-report" build "$template" "$work/out.xls" \
  --time "$day" --server bench
measure psql "${sql[@]}" -o /dev/null -c "$pg_sql"
measure report-postgresql env NUV2XLS_TELEMETRY="$pg" "$bin/nuv2xls-report" build "$template" "$work/out.xls" \
  --time "$day" --server bench
ratio() { awk -v a="$(cat "$work/$1.ms")" -v b="$(cat "$work/$2.ms")" 'BEGIN { printf "%.2f", a / b }'; }
echo "report from the embedded store / sqlite3: $(ratio report-sqlite sqlite3)"
echo "report from PostgreSQL / psql:            $(ratio report-postgresql psql)"
cmp -s "$work/report-sqlite.xls" "$work/report-postgresql.xls" && echo "the two reports are byte-identical" ||
  { echo "the two reports differ"; exit 1; }
