#!/bin/sh
# A PostgreSQL server for the tests: a fresh cluster in a temporary folder,
# listening on a Unix socket only, run as a user that is not root.
#   pg_test_server.sh start STATEFILE   the socket folder is written to STATEFILE
#   pg_test_server.sh stop STATEFILE    stops the server and removes the folder
#   pg_test_server.sh halt STATEFILE    stops the server (sessions cut), the cluster kept
#   pg_test_server.sh resume STATEFILE  starts the kept cluster again
set -eu
bin=/usr/lib/postgresql/15/bin
action=$1
state=$2

as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop() {
  [ -f "$state" ] || return 0
  dir=$(cat "$state")
  if [ -d "$dir/data" ]; then as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true; fi
  rm -rf "$dir" "$state"
}

case $action in
start)
  stop
  dir=$(mktemp -d /tmp/nuv2xls-pg.XXXXXX)
  chmod 755 "$dir"
  if [ "$(id -u)" = 0 ]; then chown postgres "$dir"; fi
  as_owner "$bin/initdb" -D "$dir/data" -U nuv2xls -A trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  # The password test's role authenticates with its password; everyone else is trusted.
  printf 'local all pwuser scram-sha-256\nlocal all all trust\n' >"$dir/pg_hba.conf"
  if [ "$(id -u)" = 0 ]; then chown postgres "$dir/pg_hba.conf"; fi
  cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir'
hba_file = '$dir/pg_hba.conf'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 200
CONF
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null ||
    { cat "$dir/server.log" >&2; exit 1; }
  echo "$dir" >"$state"
  ;;
stop) stop ;;
halt)
  # A fast stop, as an operator stops the service: commits the server has
  # acknowledged survive it, whatever synchronous_commit says.
  dir=$(cat "$state")
  as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
  ;;
resume)
  dir=$(cat "$state")
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null ||
    { cat "$dir/server.log" >&2; exit 1; }
  ;;
*) echo "usage: $0 start|stop|halt|resume STATEFILE" >&2; exit 2 ;;
esac
