#!/usr/bin/env bash
# Soak and faults. First a mixed load on the embedded database (wrk, bench/soak_mix.lua: scans
# 70%, updateEntrada 20%, purchase and line reads 8%, return submissions 2%) at 128 connections,
# one per wrk thread so that every answer is timed against its own request (p50 and p99 per kind
# of request, beside those of the mix): no answer 5xx, no connection error, the received
# quantities and stocks in the database equal to the sums sent, after a two-minute warm-up the
# peak RSS of minute 5 within 10% of minute 2 (RssAnon, RssFile and the database file's mapped
# pages reported apart). Then the faults, each
# printing PASS/FAIL with its figure:
#   log disk full      log.file on a 1 MiB tmpfs: requests go on being answered, and standard
#                      error says once that the log cannot be written
#   database locked    another process holds BEGIN EXCLUSIVE past the busy timeout: each write
#                      answers its failure exit in time, reads go on, the next requests succeed
#   idle connections   10,000 held open: a scan on a new connection answers within 100 ms
#   slow headers       one header byte a second: the service cuts the client off (within 60 s)
# Appends the figures to bench/RESULTS.md and exits 1 when a check failed.
# Usage: bench/soak.sh  (SOAK_SECONDS=300 SOAK_PRODUCTS=100000 SOAK_CONNS=128 SOAK_IDLE=10000
#        SOAK_SLOW_LIMIT=60 SOAK_SLOW_WAIT=330 SOAK_BUSY_MS=<the service's SQLite busy timeout>
#        SOAK_RESULTS=<another file than bench/RESULTS.md, for trial runs>
#        SOAK_TREE=<a checkout whose build is soaked, e.g. a worktree at a commit; default this one>)
source "$(dirname "$0")/lib.sh"
SECS=${SOAK_SECONDS:-300}
PRODUCTS=${SOAK_PRODUCTS:-100000}
CONNS=${SOAK_CONNS:-128}
IDLE=${SOAK_IDLE:-10000}
SLOW_LIMIT=${SOAK_SLOW_LIMIT:-60}
SLOW_WAIT=${SOAK_SLOW_WAIT:-330}
BUSY_MS=${SOAK_BUSY_MS:-$(sed -n 's/.*kBusyTimeoutMs = \([0-9]*\);.*/\1/p' \
  "$BENCH_ROOT/src/db/sqlite/sqlite_connection.cpp")}
BUSY_MS=${BUSY_MS:-30000}
PORT_SOAK=18095 PORT_FAULT=18096 PORT_DISK=18097
TOOLS=(python3 "$BENCH_ROOT/bench/soak_tools.py")

# 10,000 idle connections need as many descriptors in the service and in the client; both are
# started from this shell and inherit the limit.
ulimit -n "$(ulimit -Hn)"
if (($(ulimit -n) < IDLE + 1000)); then
  echo "ulimit -n is $(ulimit -n): too low for $IDLE idle connections" >&2
  exit 1
fi

TREE=${SOAK_TREE:-$BENCH_ROOT}
flock /tmp/tallyrack-build.lock make -C "$TREE" build >/dev/null
built=$(git -C "$TREE" rev-parse --short HEAD)
git -C "$TREE" diff --quiet HEAD -- src || built+=" with uncommitted changes in src/"

RUN=$OUT/soak
DATA=$OUT/soak-data
rm -rf "$RUN" && mkdir -p "$RUN" "$DATA"
BASE=$DATA/shop-$PRODUCTS.db CODES=$DATA/codes-$PRODUCTS.txt
if [[ ! -f $BASE ]]; then
  "$TREE/build/seed" "$BASE" --products "$PRODUCTS" --codes "$CODES" >/dev/null
fi

config() {  # port log_file
  printf '%s' '{"database":{"host":"localhost","port":1433,"username":"sa","database":"shop.db",
 "driver":"sqlite","max_idle_conns":10,"max_open_conns":100},
 "server":{"port":'"$1"',"host":"127.0.0.1","mode":"release","max_connections_per_client":65536},
 "file":{"upload_path":"./static/img/"},"log":{"file":"'"$2"'"}}'
}

SERVICES=() HELPERS=()
DISK=$RUN/disk-service
cleanup() {
  local p
  for p in ${HELPERS[@]+"${HELPERS[@]}"}; do kill "$p" 2>/dev/null || true; done
  for p in ${SERVICES[@]+"${SERVICES[@]}"}; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if mountpoint -q "$DISK/logfs"; then umount "$DISK/logfs"; fi
}
trap cleanup EXIT

stop() {  # pid: SIGTERM, then wait for the clean stop
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

first() {  # kind: the first value of that kind in the plan
  awk -v k="$1" '$1 == k {print $2; exit}' "$RUN/plan.txt"
}

# ---- mixed load, with the build lock held so no build shares the CPUs with it
hold_build_lock
echo "== mixed load: ${SECS}s at $CONNS connections, $PRODUCTS products"
SOAK_DIR=$RUN/soak-service
mkdir -p "$SOAK_DIR"
"${TOOLS[@]}" prepare "$BASE" "$SOAK_DIR/shop.db" "$CODES" "$RUN/plan.txt"
"${TOOLS[@]}" snapshot "$SOAK_DIR/shop.db" "$RUN/before.json"
start_service_bin "$TREE/build/tallyrack" "$SOAK_DIR" "$PORT_SOAK" "$(config "$PORT_SOAK" ./logs/service.log)"
SERVICES+=("$SERVICE_PID")
SOAK_PID=$SERVICE_PID
SOAK_WRK_OUT=$RUN/wrk.txt wrk -t"$CONNS" -c"$CONNS" -d"${SECS}s" --timeout 5s \
  -s "$BENCH_ROOT/bench/soak_mix.lua" "http://127.0.0.1:$PORT_SOAK" -- "$RUN/plan.txt" "$CONNS" \
  >"$RUN/wrk.log" 2>&1 9>&- &
WRK_PID=$!
"${TOOLS[@]}" sample "$SOAK_PID" "$WRK_PID" "$RUN/samples.tsv" --db "$SOAK_DIR/shop.db" 9>&- &
SAMPLER=$!
wait "$WRK_PID" || echo "wrk ended with status $?" >&2
wait "$SAMPLER" || true
stop "$SOAK_PID"
log_bytes=$(stat -c %s "$SOAK_DIR/logs/service.log" 2>/dev/null || echo 0)
echo "service log written during the load: $((log_bytes / 1048576)) MiB"
soak_ok=1
"${TOOLS[@]}" verify "$RUN" "$RUN/before.json" "$SOAK_DIR/shop.db" "$RUN/wrk.txt" \
  "$RUN/samples.tsv" || soak_ok=0
# The log of a clean run is gigabytes of nothing; keep it only to look into a failure.
((soak_ok)) && rm -f "$SOAK_DIR/logs/service.log"

# ---- faults, on a fresh copy of the prepared shop
FAULT_DIR=$RUN/fault-service
mkdir -p "$FAULT_DIR"
"${TOOLS[@]}" prepare "$BASE" "$FAULT_DIR/shop.db" "$CODES" "$RUN/plan.txt" >/dev/null
start_service_bin "$TREE/build/tallyrack" "$FAULT_DIR" "$PORT_FAULT" "$(config "$PORT_FAULT" ./logs/service.log)"
SERVICES+=("$SERVICE_PID")
FAULT_PID=$SERVICE_PID

echo "== slow headers: one byte a second (runs beside the next faults, at most ${SLOW_WAIT}s)"
"${TOOLS[@]}" slow "$RUN" "$PORT_FAULT" --limit "$SLOW_LIMIT" --wait "$SLOW_WAIT" 9>&- &
SLOW_PID=$!
HELPERS+=("$SLOW_PID")

echo "== database locked by another process for $((BUSY_MS / 1000 + 10))s (busy timeout ${BUSY_MS}ms)"
albaran=$(awk '$1 == "purchase" {print $3; exit}' "$RUN/plan.txt")
"${TOOLS[@]}" lock "$RUN" "$PORT_FAULT" "$FAULT_DIR/shop.db" --busy-ms "$BUSY_MS" \
  --line "$(first line)" --product "$(first ret)" --albaran "$albaran" --code "$(first code)" || true

echo "== $IDLE idle connections"
"${TOOLS[@]}" idle "$RUN" "$PORT_FAULT" "$FAULT_PID" --count "$IDLE" --code "$(first code)" || true

echo "== log file system full"
mkdir -p "$DISK/logfs"
mount -t tmpfs -o size=1m tmpfs "$DISK/logfs"
cp "$BASE" "$DISK/shop.db"
start_service_bin "$TREE/build/tallyrack" "$DISK" "$PORT_DISK" "$(config "$PORT_DISK" "$DISK/logfs/service.log")"
SERVICES+=("$SERVICE_PID")
DISK_PID=$SERVICE_PID
"${TOOLS[@]}" diskfull "$RUN" "$PORT_DISK" "$DISK/logfs/service.log" "$DISK/stderr.log" \
  "$CODES" || true
kill -0 "$DISK_PID" 2>/dev/null || echo "FAIL: the service with the full log disk is gone" >&2
stop "$DISK_PID"
umount "$DISK/logfs"

# Only the slow client is left; it needs no quiet machine.
flock -u 9
exec 9>&-
echo "== waiting for the slow-header client"
wait "$SLOW_PID" || true
kill -0 "$FAULT_PID" 2>/dev/null || echo "FAIL: the fault service is gone" >&2
stop "$FAULT_PID"

cmd="bench/soak.sh"
[[ $SECS != 300 ]] && cmd="SOAK_SECONDS=$SECS $cmd"
"${TOOLS[@]}" report "$RUN" "${SOAK_RESULTS:-$RESULTS}" --products "$PRODUCTS" --conns "$CONNS" \
  --command "$cmd" --built "$built" --note "Service log during the load: $((log_bytes / 1048576)) MiB."
