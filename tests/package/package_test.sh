#!/usr/bin/env bash
# The Debian package built by cpack from the build tree given as $1: its files, control data and
# maintainer scripts (run against the extracted tree through DPKG_ROOT, with the commands that
# would touch this machine's users and systemd replaced by recorders), then the packaged service
# started as its unit starts it, scanning a product on the database it created, and the packaged
# backup copying that database.
set -uo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(realpath "$1")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
python=/usr/bin/python3
[[ -x $python ]] || python=python3

tmp=$(mktemp -d)
pid=""
cleanup() {
  if [[ -n $pid ]]; then
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
die() {
  echo "FAIL: $*" >&2
  exit 1
}
# expect "what" command...: the command must succeed.
expect() {
  local what=$1
  shift
  "$@" || fail "$what"
}
# A key's value in the unit file $unit, or in the file given second (the last one wins, as in
# systemd).
unit_value() { sed -n "s/^$1=//p" "${2:-$unit}" | tail -n 1; }

# --- the package ---------------------------------------------------------------------------------
# TALLYRACK_TEST_DEB names a package made already (the release one of `make package`, say);
# otherwise cpack packs the build tree, with gzip instead of xz as the package is thrown away.
if [[ -n ${TALLYRACK_TEST_DEB:-} ]]; then
  deb=$(realpath "$TALLYRACK_TEST_DEB")
else
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" \
    -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; die "cpack failed"; }
  debs=("$tmp"/out/*.deb)
  [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || die "cpack made no single .deb: ${debs[*]}"
  deb=${debs[0]}
fi
root=$tmp/root
control=$tmp/control
dpkg-deb -x "$deb" "$root" || die "dpkg-deb -x failed"
dpkg-deb -e "$deb" "$control" || die "dpkg-deb -e failed"

# Exactly these files: nothing of the build (libraries, tests, the seed tool) slips in. The docs
# folder's schema and API description are installed by pattern, whatever it holds.
{
  printf '%s\n' etc/logrotate.d/tallyrack etc/tallyrack/config.json \
    lib/systemd/system/tallyrack.service lib/systemd/system/tallyrack-backup.service \
    lib/systemd/system/tallyrack-backup.timer usr/bin/tallyrack usr/bin/tallyrack-backup \
    usr/share/doc/tallyrack/README.md usr/share/doc/tallyrack/examples/config.example.json \
    usr/share/doc/tallyrack/changelog.gz usr/share/doc/tallyrack/copyright \
    usr/share/lintian/overrides/tallyrack usr/share/man/man8/tallyrack.8.gz \
    usr/share/man/man8/tallyrack-backup.8.gz
  (cd "$source_dir/docs" && find . -type f \( -name '*.sql' -o -name '*.yaml' \
    -o -name '*.yml' \) -printf 'usr/share/doc/tallyrack/%P\n')
} | sort >"$tmp/files.want"
(cd "$root" && find . ! -type d -printf '%P\n' | sort) >"$tmp/files.got"
expect "packaged files differ from the expected list" diff -u "$tmp/files.want" "$tmp/files.got"
expect "the SQL Server schema is not installed" \
  test -s "$root/usr/share/doc/tallyrack/sqlserver-schema.sql"
expect "the binary is not executable" test -x "$root/usr/bin/tallyrack"
expect "the backup program is not executable" test -x "$root/usr/bin/tallyrack-backup"
dpkg-deb -c "$deb" | awk '$2 != "root/root" {print}' >"$tmp/not-root"
expect "files not owned by root: $(cat "$tmp/not-root")" test ! -s "$tmp/not-root"
# The configuration may hold the SQL Server password: never readable by everyone.
mode=$(stat -c %a "$root/etc/tallyrack/config.json")
expect "config.json has mode $mode, not 640" test "$mode" = 640
# Debian's package checker, when this machine has it: no error and no warning (the 0640 above is
# the one deliberate departure, recorded in the package's lintian override).
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" \
    >"$tmp/lintian" 2>&1 || fail "lintian: $(cat "$tmp/lintian")"
fi
for page in tallyrack tallyrack-backup; do
  expect "the manual page of $page does not format cleanly" \
    bash -c "zcat '$root/usr/share/man/man8/$page.8.gz' | groff -man -Tutf8 -ww -z 2>&1 | (! grep .)"
done

# --- control data --------------------------------------------------------------------------------
printf '%s\n' /etc/logrotate.d/tallyrack /etc/tallyrack/config.json >"$tmp/conffiles.want"
sort "$control/conffiles" >"$tmp/conffiles.got" 2>/dev/null
expect "conffiles differ" diff -u "$tmp/conffiles.want" "$tmp/conffiles.got"
depends=$(sed -n 's/^Depends: //p' "$control/control")
for need in adduser libsqlite3-0 libodbc2 libcurl4 libc6; do
  [[ ", $depends," == *", $need "* || ", $depends," == *", $need,"* ]] ||
    fail "Depends lacks $need: $depends"
done
for script in postinst prerm postrm; do
  expect "$script is missing or not executable" test -x "$control/$script"
  expect "$script does not parse" sh -n "$control/$script"
done

# --- the unit ------------------------------------------------------------------------------------
unit=$root/lib/systemd/system/tallyrack.service
while IFS='|' read -r key want; do
  got=$(unit_value "$key")
  [[ $got == "$want" ]] || fail "unit: $key is '$got', want '$want'"
done <<'EOF'
User|tallyrack
Group|tallyrack
WorkingDirectory|/var/lib/tallyrack
ExecStart|/usr/bin/tallyrack
Type|notify
NotifyAccess|main
WatchdogSec|60s
Restart|on-failure
NoNewPrivileges|yes
ProtectSystem|strict
ReadWritePaths|/var/lib/tallyrack
ProtectHome|yes
PrivateTmp|yes
KillSignal|SIGTERM
EOF
# Longer than the service's own 30 s wait for the requests in flight.
stop=$(unit_value TimeoutStopSec)
[[ $stop =~ ^[0-9]+$ ]] && ((stop > 30)) || fail "unit: TimeoutStopSec '$stop' is not above 30"
workdir_in_unit=$(unit_value WorkingDirectory)
exec_in_unit=$(unit_value ExecStart)

# The backup: a oneshot run as the service's user, writing only the database's folder (its -shm,
# and the -wal folded in when the service is stopped) and the backup folder; a daily timer.
backup_unit=$root/lib/systemd/system/tallyrack-backup.service
timer=$root/lib/systemd/system/tallyrack-backup.timer
while IFS='|' read -r file key want; do
  got=$(unit_value "$key" "$file")
  [[ $got == "$want" ]] || fail "$(basename "$file"): $key is '$got', want '$want'"
done <<UNITS
$backup_unit|Type|oneshot
$backup_unit|User|tallyrack
$backup_unit|Group|tallyrack
$backup_unit|ExecStart|/usr/bin/tallyrack-backup
$backup_unit|NoNewPrivileges|yes
$backup_unit|ProtectSystem|strict
$backup_unit|ReadWritePaths|/var/lib/tallyrack /var/backups/tallyrack
$backup_unit|ProtectHome|yes
$backup_unit|PrivateTmp|yes
$timer|OnCalendar|daily
$timer|Persistent|true
$timer|WantedBy|timers.target
UNITS
[[ -n $(unit_value RandomizedDelaySec "$timer") ]] || fail "timer: no RandomizedDelaySec"
backup_exec=$(unit_value ExecStart "$backup_unit")
if command -v systemd-analyze >/dev/null; then
  # verify wants the programs at their paths on this machine: point ExecStart at the extracted
  # ones. The timer is checked together with the unit it starts.
  units=$tmp/units
  mkdir -p "$units"
  sed "s|^ExecStart=$exec_in_unit|ExecStart=$root$exec_in_unit|" "$unit" >"$units/tallyrack.service"
  sed "s|^ExecStart=$backup_exec|ExecStart=$root$backup_exec|" "$backup_unit" \
    >"$units/tallyrack-backup.service"
  cp "$timer" "$units/"
  for names in tallyrack.service "tallyrack-backup.service tallyrack-backup.timer"; do
    read -ra files <<<"$names"
    out=$(cd "$units" && systemd-analyze verify "${files[@]}" 2>&1)
    rc=$?
    [[ $rc -eq 0 && -z $out ]] || fail "systemd-analyze verify $names (status $rc): $out"
  done
fi

# --- the packaged configuration ------------------------------------------------------------------
conf=$root/etc/tallyrack/config.json
"$python" - "$conf" <<'EOF' || fail "packaged config.json"
import json, sys
c = json.load(open(sys.argv[1]))
problems = []
if c["database"].get("driver") != "sqlite":
    problems.append("not the embedded database")
db = c["database"].get("database", "")
if not db or (db.startswith("/") and not db.startswith("/var/lib/tallyrack/")):
    problems.append(f"database file {db!r} outside the working folder")
if c["database"].get("password"):
    problems.append("a built-in password")
log = c["log"].get("file", "")
if not (log.startswith("./logs/") and log.endswith(".log")):
    problems.append(f"log.file {log!r} not under ./logs where the rotation looks")
for p in problems:
    print("config.json:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF

# --- maintainer scripts, installing into the extracted tree --------------------------------------
stubs=$tmp/stubs
calls=$tmp/calls
mkdir -p "$stubs" "$root/var/log"
for cmd in adduser chown deb-systemd-helper deb-systemd-invoke systemctl; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$cmd" "$calls" >"$stubs/$cmd"
done
printf '#!/bin/sh\necho "dpkg-statoverride $*" >>"%s"\nexit 1\n' "$calls" >"$stubs/dpkg-statoverride"
chmod +x "$stubs"/*
maintainer() { PATH="$stubs:$PATH" DPKG_ROOT="$root" sh "$control/$1" "${@:2}"; }

workdir=$root$workdir_in_unit
expect "postinst configure failed" maintainer postinst configure ""
expect "postinst adds no system user" \
  grep -qx 'adduser --system --group --home /var/lib/tallyrack .*tallyrack' "$calls"
expect "working folder not created" test -d "$workdir" -a -d "$workdir/logs"
mode=$(stat -c %a "$workdir" 2>/dev/null)
expect "working folder has mode $mode, not 750" test "$mode" = 750
expect "working folder not given to the user" \
  grep -qxF "chown tallyrack:tallyrack $workdir" "$calls"
expect "config.json not given to the service's group" \
  grep -qxF "chown root:tallyrack $conf" "$calls"
expect "the working folder's config.json does not lead to /etc" \
  test "$(readlink "$workdir/config.json")" = /etc/tallyrack/config.json
expect "/var/log/tallyrack does not lead to the logs" \
  test "$(readlink "$root/var/log/tallyrack")" = /var/lib/tallyrack/logs
expect "the unit is not enabled" grep -qxF "deb-systemd-helper enable tallyrack.service" "$calls"
expect "the backup timer is not enabled" \
  grep -qxF "deb-systemd-helper enable tallyrack-backup.timer" "$calls"
backups=$root/var/backups/tallyrack
mode=$(stat -c %a "$backups" 2>/dev/null)
expect "backup folder has mode $mode, not 750" test "$mode" = 750
expect "backup folder not given to the user" grep -qxF "chown tallyrack:tallyrack $backups" "$calls"
# An upgrade runs it again over what the first run made.
expect "postinst configure failed on upgrade" maintainer postinst configure 0.0.9
expect "upgrade lost the config link" test -L "$workdir/config.json"

# --- the service, started as the unit starts it --------------------------------------------------
port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# The packaged configuration with this test's port; the link leads to it instead of this
# machine's /etc.
"$python" - "$conf" "$port" <<'EOF' || die "cannot set the port"
import json, sys
c = json.load(open(sys.argv[1]))
c["server"]["port"] = int(sys.argv[2])
json.dump(c, open(sys.argv[1], "w"), ensure_ascii=False)
EOF
ln -sfn "$conf" "$workdir/config.json"
# HTTP request: prints the status, a blank and the body.
http() {
  "$python" - "$port" "$@" <<'EOF'
import sys, urllib.request, urllib.error
port, method, path = sys.argv[1], sys.argv[2], sys.argv[3]
data = sys.argv[4].encode() if len(sys.argv) > 4 else None
req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method=method,
                             headers={"Content-Type": "application/json"})
try:
    with urllib.request.urlopen(req, timeout=10) as r:
        print(r.status, r.read().decode())
except urllib.error.HTTPError as e:
    print(e.code, e.read().decode())
except OSError:
    print("000")
EOF
}
# Waits up to $2 seconds for a file to contain a text.
wait_for_text() {
  for _ in $(seq $(($2 * 10))); do
    grep -qF "$3" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

touch "$tmp/started"
(cd "$workdir" && exec "$root$exec_in_unit") >"$tmp/stdout" 2>"$tmp/stderr" &
pid=$!
up=""
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || break
  [[ $(http GET /nowhere) == 404* ]] && { up=yes; break; }
  sleep 0.1
done
[[ -n $up ]] || { cat "$tmp/stdout" "$tmp/stderr"; die "the packaged service did not start"; }

answer=$(http GET /health)
[[ $answer == '200 {"code":200,"message":"服务正常"}' ]] || fail "health probe: $answer"
answer=$(http GET /metrics)
[[ $answer == "200 "*'tallyrack_http_requests_total{method="GET",route="/health",status="200"} 1'* ]] ||
  fail "metrics: ${answer:0:300}"
allow=$("$python" -c 'import json, sys; print(",".join(json.load(open(sys.argv[1]))["server"]["allow"]))' "$conf")
expect "the packaged configuration allows $allow" \
  test "$allow" = "127.0.0.0/8,10.0.0.0/8,172.16.0.0/12,192.168.0.0/16,::1,fc00::/7"

database=$workdir/tallyrack.db
expect "no embedded database in the working folder" test -f "$database"
tables=$(sqlite3 "$database" "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name" | paste -sd,)
expect "schema not created: $tables" test "$tables" = "Categories,Products,Purchase,Purchase Details,Suppliers"
rows=$(sqlite3 "$database" "SELECT (SELECT count(*) FROM Products) + (SELECT count(*) FROM Purchase) + (SELECT count(*) FROM [Purchase Details]) + (SELECT count(*) FROM Suppliers) + (SELECT count(*) FROM Categories)")
expect "a fresh database holds $rows rows" test "$rows" = 0

sqlite3 "$database" "INSERT INTO Products (UserCode, BarCode, ProductName, UnitPrice, UnitsInStock) VALUES ('PKG-1', '8400000000017', 'Caja de prueba', 3.5, 4)" ||
  fail "cannot add a product"
answer=$(http POST /articulo/scan '{"usercode":"PKG-1"}')
[[ $answer == 200\ * && $answer == *'"usercode":"PKG-1"'* && $answer == *'"unitsinstock":4'* &&
  $answer == *'"message":"查询成功"'* ]] || fail "scan by article code: $answer"

log=$workdir/logs/app.log
expect "the scan is not in logs/app.log" wait_for_text "$log" 5 "扫描商品请求: UserCode=PKG-1"
# logrotate renames the files its rule names, then sends SIGHUP: the service must start a new file.
glob=$(awk '/^\// {print $1; exit}' "$root/etc/logrotate.d/tallyrack")
compgen -G "$root$glob" | grep -qxF "$log" || fail "the rotation rule '$glob' misses $log"
mv "$log" "$log.1"
kill -HUP "$pid"
expect "no reopen after SIGHUP" wait_for_text "$log.1" 5 "SIGHUP"
answer=$(http POST /articulo/scan '{"usercode":"8400000000017"}')
[[ $answer == 200\ * && $answer == *'"usercode":"PKG-1"'* ]] || fail "scan by barcode: $answer"
expect "after SIGHUP the scan is not in a new logs/app.log" \
  wait_for_text "$log" 5 "UserCode=8400000000017"

kill -TERM "$pid"
status=""
for _ in $(seq 200); do
  kill -0 "$pid" 2>/dev/null || { wait "$pid"; status=$?; break; }
  sleep 0.1
done
pid_left=$pid
[[ -n $status ]] && pid=""
expect "SIGTERM: the service did not stop in 20 s (pid $pid_left)" test -n "$status"
expect "SIGTERM: exit status $status" test "$status" = 0
# It wrote nowhere but its working folder, the one writable path of the unit.
(cd "$root" && find . -newer "$tmp/started" ! -type d ! -path "./${workdir_in_unit#/}/*") \
  >"$tmp/outside"
expect "written outside the working folder: $(cat "$tmp/outside")" test ! -s "$tmp/outside"

# --- the backup, run as its unit runs it ---------------------------------------------------------
# The configuration in /etc names the database relative to the working folder.
out=$("$root$backup_exec" --config "$conf" --workdir "$workdir" --dir "$backups" 2>&1)
rc=$?
expect "the packaged backup failed (status $rc): $out" test "$rc" = 0
copies=("$backups"/tallyrack-*.db)
copy=${copies[0]}
if [[ ${#copies[@]} -eq 1 && -f $copy ]]; then
  mode=$(stat -c %a "$copy")
  expect "the backup has mode $mode, not 640" test "$mode" = 640
  code=$(sqlite3 "$copy" "SELECT UserCode FROM Products")
  expect "the backup holds '$code', not the scanned product" test "$code" = PKG-1
else
  fail "no single copy in the backup folder: ${copies[*]}"
fi

# --- removal keeps the data, purge deletes it (but not the backups) -------------------------------
expect "prerm remove failed" maintainer prerm remove
expect "postrm remove failed" maintainer postrm remove
expect "remove deleted the database" test -f "$database"
expect "postrm purge failed" maintainer postrm purge
expect "purge left the working folder" test ! -e "$workdir"
expect "purge left /var/log/tallyrack" test ! -L "$root/var/log/tallyrack"
expect "purge deleted the backups" test -f "$copy"

if ((failures)); then
  echo "--- service stdout" >&2
  tail -n 20 "$tmp/stdout" >&2
  echo "--- service stderr" >&2
  tail -n 20 "$tmp/stderr" >&2
  echo "$failures failed" >&2
  exit 1
fi
echo "package test passed: $(basename "$deb")"
