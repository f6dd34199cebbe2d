#!/usr/bin/env bash
# TASKS task instances of TEMPLATES templates each, started at once against one
# local PostgreSQL server (one schema per telemetry server, each a demo store):
# every task's first pass builds one report per template; then the tasks are
# stopped. Gives the wall time until every report is built, each task's time
# and peak memory (GNU time), and the server's CPU time for the whole load.
#   bench/task/pg_scale.sh [BUILD_DIR] [TASKS] [TEMPLATES]    default build-bench, 8, 50
tasks=${2:-8}
templates=${3:-50}
source "$(dirname "$0")/../pg_bench.sh" scale-bench "${1:-build-bench}"
pids=()
bench_cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }

postmaster=$(head -1 "$(cat "$work/pg.state")/data/postmaster.pid")
# CPU seconds of the server: its own and that of its ended sessions.
server_cpu() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15 + $16 + $17) / hz }' "/proc/$postmaster/stat"; }

# The examples' templates under names of their own: quarter-hour, shift and day reports.
examples=("$source"/examples/templates/*.xls)
for n in $(seq "$tasks"); do
  "$bin/nuv2xls-store" demo "pg:SRV$n" >/dev/null
  mkdir -p "$work/task$n/Reports/Templates"
  for k in $(seq "$templates"); do
    from=${examples[$(((k - 1) % ${#examples[@]}))]}
    name=$(basename "$from")
    cp "$from" "$work/task$n/Reports/Templates/${name%%_*}$(printf %02d "$k")_${name#*_}"
  done
done
echo "$tasks tasks x $templates templates ($(ls "$work/task1/Reports/Templates" | sed 's/^[^_]*_//' | sort | uniq -c |
  awk '{ printf "%s%d x %s", (NR > 1 ? ", " : ""), $1, $2 }')), one PostgreSQL server, $(nproc) cores"

cpu_before=$(server_cpu)
for n in $(seq "$tasks"); do
  NUV2XLS_HOME=$work/task$n /usr/bin/time -f %M -o "$work/mem$n" "$bin/nuv2xls" "SRV$n" -p36500 </dev/null \
    >"$work/log$n" 2>&1 &
  pids+=($!)
done
# Each task's first pass is over when it has a line for every template.
declare -A done_at=()
while [ ${#done_at[@]} -lt "$tasks" ]; do
  for n in $(seq "$tasks"); do
    [ -z "${done_at[$n]:-}" ] || continue
    lines=$(grep -c -e 'Сформирован файл' -e '\[ERR\]' "$work/log$n" || true)
    if [ "$lines" -ge "$templates" ]; then done_at[$n]=1; fi
    if ! kill -0 "${pids[$((n - 1))]}" 2>/dev/null && [ -z "${done_at[$n]:-}" ]; then
      echo "task $n ended early:"; cat "$work/log$n"; exit 1
    fi
  done
  sleep 0.05
done
for n in $(seq "$tasks"); do pkill -TERM -P "${pids[$((n - 1))]}" nuv2xls || true; done
wait "${pids[@]}" 2>/dev/null || true
pids=()
sleep 0.5  # the sessions' ends reach the server's accounts
cpu_after=$(server_cpu)

# pass LOG: the milliseconds of the day at which the first pass began (the
# task waits 10 s after its start) and at which its last report was done.
pass() {
  awk -v n="$templates" 'function ms(t, f) { split(t, f, /[:.]/); return ((f[1] * 60 + f[2]) * 60 + f[3]) * 1000 + f[4] }
    /При первом запуске/ { s = ms($2) } /Сформирован файл|\[ERR\]/ && ++c == n { e = ms($2) } END { print s, e }' "$1"
}
failed=0 first=0 last=0
for n in $(seq "$tasks"); do
  built=$(grep -c 'Сформирован файл' "$work/log$n" || true)
  errors=$(grep -c '\[ERR\]' "$work/log$n" || true)
  failed=$((failed + errors))
  read -r s e < <(pass "$work/log$n")
  if [ "$first" = 0 ] || [ "$s" -lt "$first" ]; then first=$s; fi
  if [ "$e" -gt "$last" ]; then last=$e; fi
  printf 'task %d: %d reports, %d errors, first pass %d ms, peak memory %.1f MiB\n' "$n" "$built" "$errors" \
    $((e - s)) "$(awk -v k="$(tail -1 "$work/mem$n")" 'BEGIN { print k / 1024 }')"
done
{ grep -h '\[ERR\]' "$work"/log* || true; } | sort | uniq -c | head -5
echo "all $((tasks * templates)) reports within $((last - first)) ms of the first pass's start; server CPU $(awk -v a="$cpu_before" \
  -v b="$cpu_after" 'BEGIN { printf "%.2f", b - a }') s"
[ "$failed" = 0 ]
