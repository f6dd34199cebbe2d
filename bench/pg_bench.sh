# Sourced by the PostgreSQL benchmarks: a work folder and a local PostgreSQL
# server of their own (tests/telemetry/pg_test_server.sh: a fresh cluster on a
# Unix socket), both removed at exit, also when the benchmark fails.
#   source "$(dirname "$0")/../pg_bench.sh" NAME BUILD_DIR
# Sets source (the tree), bin (the build's programs), work, NUV2XLS_TELEMETRY
# (exported, naming the server's database) and sql (psql as an array). A
# benchmark may define bench_cleanup, which runs first at exit.
set -euo pipefail
source=$(realpath "$(dirname "${BASH_SOURCE[0]}")/..")
cd "$source"
bin=$(realpath "$2")/bin
work=$(mktemp -d "/tmp/nuv2xls-$1.XXXXXX")
chmod 755 "$work"
pg_bench_exit() {
  if declare -F bench_cleanup >/dev/null; then bench_cleanup; fi
  "$source/tests/telemetry/pg_test_server.sh" stop "$work/pg.state" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap pg_bench_exit EXIT
"$source/tests/telemetry/pg_test_server.sh" start "$work/pg.state"
export NUV2XLS_TELEMETRY="postgresql:host=$(cat "$work/pg.state") dbname=postgres user=nuv2xls"
sql=(psql -h "$(cat "$work/pg.state")" -U nuv2xls -d postgres -X -q -A -t -v ON_ERROR_STOP=1)
