#!/usr/bin/env bash
# Checks a built nuv2xls package as an administrator meets it: what it holds,
# the installed programs run from the unpacked tree (--version, --help, the
# task on a demo home through its first pass, with the shipped settings), the
# unit as systemd reads it, and lintian.
#   tests/packaging/check_package.sh build-deb/nuv2xls_<version>_amd64.deb
set -uo pipefail
deb=$(realpath "$1")
cd "$(dirname "$0")/../.."
work=$(mktemp -d /tmp/nuv2xls-package.XXXXXX)
task=
cleanup() {
  [ -n "$task" ] && kill -KILL "$task" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

version=$(sed -n 's/^project(nuv2xls VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] && ok "package version $version is the project's" ||
  fail "package version $(dpkg-deb -f "$deb" Version), project version $version"

# What the package holds.
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/nuv2xls ./usr/bin/nuv2xls-store ./usr/bin/nuv2xls-report ./usr/bin/nuv2xls-xls ./usr/bin/nuv2xls-events \
  ./lib/systemd/system/nuv2xls@.service ./lib/systemd/system/nuv2xls-events@.service ./usr/lib/sysusers.d/nuv2xls.conf \
  ./usr/share/man/man8/nuv2xls.8.gz ./usr/share/man/man1/nuv2xls-store.1.gz \
  ./usr/share/man/man1/nuv2xls-report.1.gz ./usr/share/man/man1/nuv2xls-events.1.gz ./usr/share/man/man1/nuv2xls-xls.1.gz \
  ./etc/nuv2xls/nuv2xls.conf ./etc/nuv2xls/nuv2xls.ini ./usr/share/doc/nuv2xls/README.md ./usr/share/doc/nuv2xls/ADMIN.md.gz \
  ./usr/share/nuv2xls/examples/Reports/Templates/Сутки_d1.xls ./usr/share/nuv2xls/examples/Reports/Filters/Аварии.flt \
  ./usr/share/nuv2xls/examples/xlsx/Reports/Templates/Сутки_d1.xlsx ./usr/share/nuv2xls/examples/xlsx/Reports/Filters/Аварии.flt \
  ./var/lib/nuv2xls/ ./usr/lib/nuv2xls/nuv2xls-postgresql.so ./usr/lib/nuv2xls/nuv2xls-store-postgresql.so; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
ok "dpkg-deb -c lists the programs, the unit, the user, the manual pages, the settings and the examples"
conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles)
[ "$conffiles" = $'/etc/nuv2xls/nuv2xls.conf\n/etc/nuv2xls/nuv2xls.ini' ] && ok "conffiles: $(echo $conffiles)" ||
  fail "conffiles are: $conffiles"

root="$work/root"
dpkg-deb -x "$deb" "$root"
bin="$root/usr/bin"

# The system user, made in the unpacked tree as the postinst makes it.
if command -v systemd-sysusers >/dev/null; then
  systemd-sysusers --root="$root" nuv2xls.conf >"$work/sysusers.log" 2>&1 &&
    grep -q '^nuv2xls:x:[0-9]*:[0-9]*:[^:]*:/var/lib/nuv2xls:/usr/sbin/nologin$' "$root/etc/passwd" &&
    ok "systemd-sysusers makes the system user nuv2xls" || fail "systemd-sysusers: $(cat "$work/sysusers.log")"
else
  echo "skipped: the system user (no systemd-sysusers here)"
fi
for script in postinst prerm postrm; do
  dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - "./$script" >"$work/$script" 2>/dev/null && sh -n "$work/$script" ||
    fail "the $script is missing or no valid shell script"
done
# The instances of both template units: stopped when the package is removed,
# restarted on upgrade, their enable links gone with a purge; systemd told.
grep -q "deb-systemd-invoke stop 'nuv2xls@\*.service' 'nuv2xls-events@\*.service'" "$work/prerm" &&
  grep -q "deb-systemd-invoke try-restart 'nuv2xls@\*.service' 'nuv2xls-events@\*.service'" "$work/postinst" &&
  grep -q "daemon-reload" "$work/postinst" && grep -q "daemon-reload" "$work/postrm" &&
  grep -q "rm -f /etc/systemd/system/\*.wants/nuv2xls@\*.service" "$work/postrm" &&
  ok "the maintainer scripts stop instances on removal, restart them on upgrade, reload systemd, unlink on purge" ||
  fail "the maintainer scripts do not handle the instances"

# The programs as installed: every one in /usr/bin, each with its manual page.
for program in $(ls "$bin"); do
  out=$("$bin/$program" --version 2>&1) && [ "$out" = "$program (nuv2xls) $version" ] ||
    fail "$program --version: $out"
  out=$("$bin/$program" --help 2>&1) && grep -q "^usage:" <<<"$out" || fail "$program --help: $out"
  "$bin/$program" --no-such-option >/dev/null 2>&1
  [ $? -eq 2 ] || fail "$program --no-such-option does not exit with 2"
  MANPATH="$root/usr/share/man" man --warnings -E UTF-8 "$program" >/dev/null 2>"$work/man.err" ||
    fail "man $program"
  [ -s "$work/man.err" ] && fail "man $program: $(cat "$work/man.err")"
done
ok "the installed programs ($(ls "$bin" | tr '\n' ' ')) answer --version, --help and a bad option; their manual pages render"
# On the embedded store the programs load no libpq: the PostgreSQL plug-ins
# in /usr/lib/nuv2xls do, found from the installed programs.
tests/build/check_plugins.sh "$bin" || fail "the PostgreSQL plug-ins"

# The task on a demo home laid out as an instance's folder: the examples, the
# shipped mail settings, the demo store, the options of the shipped file.
home="$work/home"
mkdir -p "$home/Telemetry"
cp -r "$root/usr/share/nuv2xls/examples/Reports" "$home/"
cp "$root/etc/nuv2xls/nuv2xls.ini" "$home/nuv2xls.ini"
"$bin/nuv2xls-store" demo "$home/Telemetry/DEMO.db" >"$work/demo.log" 2>&1 || fail "nuv2xls-store demo: $(cat "$work/demo.log")"
NUV2XLS_OPTIONS=
# shellcheck disable=SC1091
. "$root/etc/nuv2xls/nuv2xls.conf"
grep -q -- '-c[0-9]' <<<"$NUV2XLS_OPTIONS" && ok "the shipped options have a catch-up count: $NUV2XLS_OPTIONS" ||
  fail "the shipped options ($NUV2XLS_OPTIONS) have no catch-up count: a restart mails the last period again"
run_task() {  # run_task LOG: the task through its first pass, stopped as systemd stops it; its exit status
  # shellcheck disable=SC2086
  NUV2XLS_HOME="$home" "$bin/nuv2xls" DEMO $NUV2XLS_OPTIONS </dev/null >"$1" 2>&1 &
  task=$!
  for ((tick = 0; tick < 300; ++tick)); do
    grep -qs "Следующий запуск через:" "$1" && break
    kill -0 "$task" 2>/dev/null || break
    sleep 0.2
  done
  kill -TERM "$task" 2>/dev/null
  wait "$task"
  local status=$?
  task=
  return $status
}
log="$work/task.log"
run_task "$log"
status=$?
reports=("$home"/Reports/*/20*.xls)
if grep -q "Следующий запуск через:" "$log" && [ $status -eq 0 ] && [ ${#reports[@]} -eq 3 ] && [ -e "${reports[0]}" ] &&
  ! grep -q "\[ERR\]" "$log" && grep -q "Считан Ini-файл" "$log" && grep -q "Задача остановлена" "$log"; then
  if /usr/bin/python3 -c 'import sys, xlrd; [xlrd.open_workbook(p) for p in sys.argv[1:]]' "${reports[@]}"; then
    ok "the installed task built ${#reports[@]} reports on its first pass (options: $NUV2XLS_OPTIONS), xlrd reads them"
  else
    fail "xlrd cannot read the reports"
  fi
else
  fail "the installed task's first pass (exit $status, ${#reports[@]} reports):"
  cat "$log" >&2
fi
# A restart (how a new template is taken up) builds and mails nothing again.
run_task "$work/restart.log"
if [ "$(grep -c "Отчет уже сформирован:" "$work/restart.log")" -eq ${#reports[@]} ] &&
  ! grep -q "Сформирован файл" "$work/restart.log"; then
  ok "a restart with the shipped options builds none of the ${#reports[@]} reports again"
else
  fail "a restart with the shipped options builds reports again:"
  cat "$work/restart.log" >&2
fi

# Both units: no core dumps (secrets in memory), writes only in the instance's
# program folder as docs/ADMIN.md says, the viewer's options of the instance's file.
for unit in "$root/lib/systemd/system/nuv2xls@.service" "$root/lib/systemd/system/nuv2xls-events@.service"; do
  grep -qx 'LimitCORE=0' "$unit" && grep -qx 'ProtectSystem=strict' "$unit" && grep -qx 'StateDirectory=nuv2xls/%i' "$unit" &&
    ! grep -q '^ReadWritePaths=' "$unit" && grep -qx 'EnvironmentFile=-/etc/nuv2xls/%i.conf' "$unit" &&
    ok "$(basename "$unit"): LimitCORE=0, writes in /var/lib/nuv2xls/%i only, options from /etc/nuv2xls/%i.conf" ||
    fail "$(basename "$unit") lacks LimitCORE=0, ProtectSystem=strict, StateDirectory or the instance's options file"
done
grep -q 'LimitCORE=0' docs/ADMIN.md && grep -q 'ProtectSystem=strict' docs/ADMIN.md ||
  fail "docs/ADMIN.md does not say what the units may write and that they dump no core"

# The unit as systemd reads it, in the unpacked tree beside the host's units
# (so that its command and manual page are found and its targets exist).
if ! command -v systemd-analyze >/dev/null; then
  echo "skipped: systemd-analyze verify (no systemd-analyze here)"
else
  cp -an /lib/systemd/system/. "$root/lib/systemd/system/" 2>/dev/null
  for unit in nuv2xls@DEMO.service nuv2xls-events@DEMO.service; do
    out=$(MANPATH="$root/usr/share/man" systemd-analyze verify --root="$root" "$unit" 2>&1)
    code=$?
    if [ $code -ne 0 ] && grep -qi "not supported\|Failed to initialize\|No such file or directory" <<<"$out" &&
      ! grep -q "nuv2xls" <<<"$out"; then
      echo "skipped: systemd-analyze verify cannot run here: $out"
    elif [ $code -ne 0 ] || [ -n "$out" ]; then
      fail "systemd-analyze verify $unit: $out"
    else
      ok "systemd-analyze verify accepts $unit"
    fi
  done
fi

# lintian: no errors; its warnings are shown.
if ! command -v lintian >/dev/null; then
  fail "lintian is not installed (scripts/setup.sh test installs it)"
else
  changes="${deb%.deb}.changes"
  [ -e "$changes" ] || changes="$deb"
  out=$(lintian --pedantic "$changes" 2>&1 | grep -v "running with root privileges")
  [ -n "$out" ] && echo "lintian says:" && echo "$out"
  if grep -q "^E:" <<<"$out"; then fail "lintian reports errors"; else ok "lintian reports no errors"; fi
fi

if [ $failures -ne 0 ]; then
  echo "$failures check(s) of $deb failed" >&2
  exit 1
fi
echo "all checks of $deb passed"
