#!/usr/bin/env bash
# The programs on the embedded store do not load libpq: only the PostgreSQL
# plug-ins in lib/nuv2xls/ link it, and a PostgreSQL setting loads them
# (the connection is tried, and fails on a socket that is not there).
#   tests/build/check_plugins.sh BIN_DIR
set -uo pipefail
bin=$(realpath "$1")
plugins="$bin/../lib/nuv2xls"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
for program in nuv2xls nuv2xls-report nuv2xls-store nuv2xls-events; do
  if ldd "$bin/$program" | grep -q 'libpq\.'; then fail "$program links libpq"; else echo "ok: $program does not link libpq"; fi
done
for plugin in nuv2xls-postgresql.so nuv2xls-store-postgresql.so; do
  ldd "$plugins/$plugin" 2>/dev/null | grep -q 'libpq\.' && echo "ok: $plugin links libpq" || fail "$plugin missing or without libpq"
done
home=$(mktemp -d /tmp/nuv2xls-plugins.XXXXXX)
trap 'rm -rf "$home"' EXIT
setting="postgresql:host=$home/no-server dbname=x connect_timeout=2"
out=$(NUV2XLS_HOME="$home" NUV2XLS_TELEMETRY="$setting" timeout 30 "$bin/nuv2xls-store" show pg:srv 2>&1)
if grep -q "plug-in" <<<"$out" || ! grep -qi "postgres" <<<"$out"; then
  fail "nuv2xls-store on a PostgreSQL setting: $out"
else
  echo "ok: nuv2xls-store loads its plug-in on a PostgreSQL setting: $(head -n 1 <<<"$out")"
fi
out=$(NUV2XLS_HOME="$home" NUV2XLS_TELEMETRY="$setting" timeout 30 "$bin/nuv2xls-report" build /dev/null "$home/r.xls" --server srv 2>&1)
grep -q "plug-in" <<<"$out" && fail "nuv2xls-report on a PostgreSQL setting: $out" ||
  echo "ok: nuv2xls-report loads its plug-in on a PostgreSQL setting"
exit $((failures != 0))
