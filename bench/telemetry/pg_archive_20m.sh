#!/usr/bin/env bash
# 20 million archive rows in PostgreSQL, made in the server by generate_series
# (200 points x 100,000 minutes): one report of 1,440 minute values
# (Минуты_d1.xls) built from them by nuv2xls-report, next to the same report
# from a store of 20,000 rows, and the plans of the link's two archive queries
# (a series range and one value) as prepared statements, showing the index.
#   bench/telemetry/pg_archive_20m.sh [BUILD_DIR] [RUNS]     default build-bench, 5
runs=${2:-5}
source "$(dirname "$0")/../pg_bench.sh" archive-bench "${1:-build-bench}"

template=$source/tests/report/templates/Минуты_d1.xls
day="05.03.2024 00:00:00"
t0=$(date -d "2024-03-05 00:00:00" +%s)

# make STORE POINTS MINUTES: the points TT5:12:1.. with minutes centred on the report's day.
make() {
  "$bin/nuv2xls-store" create "pg:$1" >/dev/null
  local start end
  start=$(date +%s)
  "${sql[@]}" -c "INSERT INTO $1.archive_values
    SELECT 32769, 5, 12, p, 0, $t0 + 60 * (m - $3 / 2 + 720), p + (m % 1000) * 0.001, NULL
    FROM generate_series(1, $2) p, generate_series(0, $3 - 1) m" -c "VACUUM ANALYZE $1.archive_values"
  end=$(date +%s)
  "${sql[@]}" -c "SELECT '$1: ' || count(*) || ' rows, table ' || pg_size_pretty(pg_table_size('$1.archive_values'))
    || ', index ' || pg_size_pretty(pg_indexes_size('$1.archive_values')) || ', made in $((end - start)) s'
    FROM $1.archive_values"
}

# build STORE: best wall time of the runs of one report, as its own process.
build() {
  local best=0
  for _ in $(seq "$runs"); do
    rm -f "$work/out.xls"
    local s e
    s=$(date +%s%N)
    "$bin/nuv2xls-report" build "$template" "$work/out.xls" --time "$day" --server "$1" >/dev/null 2>"$work/err" ||
      { cat "$work/err"; exit 1; }
    e=$(date +%s%N)
    if [ "$best" = 0 ] || [ $(((e - s) / 1000000)) -lt "$best" ]; then best=$(((e - s) / 1000000)); fi
  done
  echo "$1: report of 1,440 values, best of $runs: $best ms"
}

make small 10 2000
make big 200 100000
build small
build big

# The link's queries as it sends them: prepared, with parameters; the generic
# plan is the one a statement keeps after its first executions.
for store in small big; do
  echo "--- $store: the series range of one link (1,440 minutes)"
  "${sql[@]}" -c "SET plan_cache_mode = force_generic_plan" \
    -c "PREPARE series(int, int, int, int, int, bigint, bigint) AS SELECT utime, value, value2
      FROM $store.archive_values WHERE kind = \$1 AND channel = \$2 AND rtu = \$3 AND point = \$4 AND archive = \$5
      AND utime > \$6 AND utime <= \$7 ORDER BY utime" \
    -c "EXPLAIN (ANALYZE, BUFFERS, COSTS OFF) EXECUTE series(32769, 5, 12, 3, 0, $((t0 - 60)), $((t0 + 1439 * 60)))"
  echo "--- $store: one value"
  "${sql[@]}" -c "SET plan_cache_mode = force_generic_plan" \
    -c "PREPARE one(int, int, int, int, int, bigint, bigint) AS SELECT value, value2
      FROM $store.archive_values WHERE kind = \$1 AND channel = \$2 AND rtu = \$3 AND point = \$4 AND archive = \$5
      AND utime <= \$6 AND utime > \$7 ORDER BY utime DESC LIMIT 1" \
    -c "EXPLAIN (ANALYZE, BUFFERS, COSTS OFF) EXECUTE one(32769, 5, 12, 3, 0, $((t0 + 600)), $((t0 + 540)))"
done
