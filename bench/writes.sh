#!/usr/bin/env bash
# Write paths on the embedded database, each beside a C loop (bench/loops/desk_writes.c, built
# here with cc -O2) that runs the same statements in the same transactions with as many threads
# and connections as there are clients, on a copy of the same file, in the same run:
#   receiving  POST /purchaseDetails/updateEntrada (random existing lines, +1 each, one autocommit
#              UPDATE) at 16 and at 64 connections; with BEFORE_TREE, a build of the commit
#              before the write gate runs the same loads, the three taking turns
#   stocktake  POST /inventory/updateProductAndInsertPurchase at 16 connections (one transaction:
#              numbering, the product, its stock, header and line)
#   returns    POST /returnGoods/submitReturnGoods at 16 connections, 2 items each (one
#              transaction: numbering, per item the product, its line and its stock, the header)
#   scans      POST /articulo/scan (16 connections) alone, and beside 64 receiving connections
#   reads      GET /purchase/all over 20,000 purchases and GET /purchaseDetails/byOrderId of a
#              200-line purchase, one client, against sqlite3 -json running the same SELECTs,
#              a process per call
#   bulk       1,000 stock takes and 500 returns of 20 items from one sequential client, and the
#              import commit (POST /scan/insertExcelData?proType=1) of 1,000 and of 10,000 rows
#              (half of them products of the shop, half new), against the C loop doing them one
#              after another; the service's peak RSS (VmHWM) and its highest RssAnon
# Every run starts on a fresh copy of the prepared shop (100,000 products, 200 purchases of 10
# lines), the service started anew, and the database is checked afterwards against what was sent:
# the sum of Entrada grew by the number of requests sent (wrk counts them as it writes them; the
# 200 answers are those less the few in flight when wrk stopped), every stock take and return
# made one document with its own delivery-note number, its lines and stock changes.
# The comparisons are taken in ROUNDS rounds, the order turned each round (this machine's speed
# drifts between minutes): a rate ratio is taken within a round and the median reported; the
# latency targets hold for the worst round. Appends one section to bench/RESULTS.md.
# Usage: bench/writes.sh [case...]   (cases: receiving stocktake returns scans reads bulk; all
#                                     when none is named)
#   SECS=10 ROUNDS=3        seconds per timed run; rounds of each comparison
#   SVC_TREE=<checkout>     the build measured (default this checkout); `make build` runs there
#   BEFORE_TREE=<checkout>  a checkout of BEFORE_COMMIT (default /tmp/before-gate, added with
#                           git worktree add when missing); NO_BEFORE=1 leaves it out;
#                           BEFORE_LABEL names it in the report (default "before the gate")
#   FIFO_LOOP=1             receiving, stock takes and returns also beside the C loop whose threads
#                           take turns through a FIFO gate of their own (desk_writes --fifo), as
#                           the service's writers do: what the turn-taking itself costs; and
#                           beside that loop with all threads on one connection in turn
#                           (--one-connection): what the writers' changing connections cost
#   QUIET_WAIT=30           seconds to wait before a run for the other processes to leave the
#                           CPUs idle (each run records the share they took meanwhile); at most
#   QUIET_BUDGET=120        seconds of such waiting in all, so that a run stays within ~15 min
#   RERUNS=6                runs taken again (once each) when other processes took more than
#                           DISTURBED=20 % of the CPUs during them; the record says so
#   LOOP_MMAP=<bytes>       the C loop's memory map of the file (default 0: pages read into
#                           SQLite's page cache, as the service reads them)
#   WRITES_RESULTS=<file>   another file than bench/RESULTS.md, for trial runs
source "$(dirname "$0")/lib.sh"
SECS=${SECS:-10}
ROUNDS=${ROUNDS:-3}
SVC_TREE=${SVC_TREE:-$BENCH_ROOT}
BEFORE_COMMIT=${BEFORE_COMMIT:-7b90413}
BEFORE_TREE=${BEFORE_TREE:-/tmp/before-gate}
QUIET_WAIT=${QUIET_WAIT:-30}
QUIET_BUDGET=${QUIET_BUDGET:-120}
RERUNS=${RERUNS:-6}
DISTURBED=${DISTURBED:-20}
PORT=18121
TOOLS=(python3 "$BENCH_ROOT/bench/writes_tools.py")
LUA=$BENCH_ROOT/bench/writes.lua
SCAN_LUA=$FLOOR_DIR/post_usercode.lua
CASES=("$@")
((${#CASES[@]})) || CASES=(receiving stocktake returns scans reads bulk)
wanted() { [[ " ${CASES[*]} " == *" $1 "* ]]; }
for c in "${CASES[@]}"; do
  [[ " receiving stocktake returns scans reads bulk " == *" $c "* ]] || { echo "unknown case $c" >&2; exit 2; }
done

# ---- builds: the service, the one before the gate, the C loop
flock /tmp/tallyrack-build.lock make -C "$SVC_TREE" build >/dev/null
SVC_BIN=$SVC_TREE/build/tallyrack
built=$(git -C "$SVC_TREE" rev-parse --short HEAD)
git -C "$SVC_TREE" diff --quiet HEAD -- src || built+=" with uncommitted changes in src/"
BEFORE_BIN=""
if [[ -z ${NO_BEFORE:-} ]] && wanted receiving; then
  if [[ ! -d $BEFORE_TREE ]]; then
    git -C "$BENCH_ROOT" worktree add --detach "$BEFORE_TREE" "$BEFORE_COMMIT" >/dev/null
  fi
  flock /tmp/tallyrack-build.lock make -C "$BEFORE_TREE" build >/dev/null
  BEFORE_BIN=$BEFORE_TREE/build/tallyrack
  before_built=$(git -C "$BEFORE_TREE" rev-parse --short HEAD)
fi
LOOP=$OUT/desk_writes
cc -O2 -Wall -o "$LOOP" "$BENCH_ROOT/bench/loops/desk_writes.c" -lsqlite3 -lpthread
LOOP_MMAP=(--mmap "${LOOP_MMAP:-0}") NOTE=""
[[ ${LOOP_MMAP[1]} != 0 ]] && NOTE="The C loop with a memory map of ${LOOP_MMAP[1]} bytes (--mmap)."

# ---- data
DATA=$OUT/writes-data
mkdir -p "$DATA"
if [[ ! -f $DATA/base.db ]]; then
  rm -f "$DATA/shop-100000.db"
  "$SVC_TREE/build/seed" "$DATA/shop-100000.db" --products 100000 --codes "$DATA/codes-100000.txt" >/dev/null
  python3 "$BENCH_ROOT/bench/soak_tools.py" prepare "$DATA/shop-100000.db" "$DATA/base.db.tmp" \
    "$DATA/codes-100000.txt" "$DATA/plan.txt" >/dev/null
  mv "$DATA/base.db.tmp" "$DATA/base.db"
fi
IDS=$DATA/ids.txt CODES=$DATA/codes.txt RETS=$DATA/rets.txt
[[ -s $RETS ]] || "${TOOLS[@]}" inputs "$DATA/plan.txt" "$IDS" "$CODES" "$RETS" >/dev/null

RUN=$OUT/writes
rm -rf "$RUN" && mkdir -p "$RUN"
RECORDS=$RUN/records.jsonl
CONFIG='{"database":{"host":"localhost","port":1433,"username":"sa","database":"shop.db",
 "driver":"sqlite","max_idle_conns":10,"max_open_conns":100},
 "server":{"port":'"$PORT"',"host":"127.0.0.1","mode":"release","max_connections_per_client":65536},
 "file":{"upload_path":"./static/img/"},"log":{"file":"./logs/service.log"}}'
URL=http://127.0.0.1:$PORT
SERVICE_PID="" WRK_BG_PID=""
cleanup() {
  [[ -n $WRK_BG_PID ]] && kill "$WRK_BG_PID" 2>/dev/null
  [[ -n $SERVICE_PID ]] && stop_service
  return 0
}
trap cleanup EXIT

# fresh_db DIR [BASE]: DIR/shop.db a fresh copy of the prepared shop (DIR emptied first).
fresh_db() {
  rm -rf "$1" && mkdir -p "$1"
  cp "${2:-$DATA/base.db}" "$1/shop.db"
}

# record JSON KEY=VALUE...: one line of $RECORDS, the JSON with the keys added (values that
# parse as JSON are taken as such, the others as text).
record() {
  local json=$1
  shift
  local kv
  for kv in "$@"; do
    json=$(jq -c --arg k "${kv%%=*}" --arg v "${kv#*=}" '. + {($k): ($v | try fromjson catch $v)}' <<<"$json")
  done
  echo "$json" >> "$RECORDS"
}

# check KIND BEFORE AFTER SENT [ITEMS]: the database against what was sent, as JSON
# {"check": text, "check_ok": bool}.
check() { "${TOOLS[@]}" check "$@"; }

state() { "${TOOLS[@]}" state "$1"; }

# quiet_start: waits for idle CPUs (QUIET_WAIT at most), then sets MARK for others_now.
quiet_start() {
  local t0=$SECONDS wait=$((QUIET_BUDGET < QUIET_WAIT ? QUIET_BUDGET : QUIET_WAIT))
  ((wait > 0)) && wait_quiet "$wait" >/dev/null
  QUIET_BUDGET=$((QUIET_BUDGET - (SECONDS - t0)))
  MARK=$(cpu_mark)
}
# others_now: the share of both CPUs other processes took since quiet_start.
others_now() { others_between "$MARK" "$(cpu_mark)"; }
# busy_now: the share of both CPUs busy since quiet_start (all processes).
busy_now() {
  awk -v a="$MARK" -v b="$(cpu_mark)" 'BEGIN {split(a, x, " "); split(b, y, " ");
    printf "%.0f", 100 * (y[1] - x[1]) / (y[2] - x[2])}'
}

# measure FUNCTION ARGS...: runs FUNCTION (which appends one record); when other processes took
# more than DISTURBED % of the CPUs meanwhile and RERUNS are left, waits for quiet and runs it
# once more in its place (the record notes the rerun).
measure() {
  "$@"
  local others
  others=$(tail -n 1 "$RECORDS" | jq .others)
  if ((others > DISTURBED && RERUNS > 0)); then
    RERUNS=$((RERUNS - 1))
    echo "    other processes took $others% of the CPUs: once more"
    sed -i '$d' "$RECORDS"
    wait_quiet 30 >/dev/null
    "$@"
    local last
    last=$(tail -n 1 "$RECORDS" | jq -c --argjson o "$others" '. + {rerun_after_others: $o}')
    sed -i '$d' "$RECORDS"
    echo "$last" >> "$RECORDS"
  fi
}

binary_of() { [[ $1 == gate ]] && echo "$SVC_BIN" || echo "$BEFORE_BIN"; }

# svc_load WHO KIND CONNS INPUT ITEMS CASE ROUND: the service build WHO under wrk.
svc_load() {
  local who=$1 kind=$2 conns=$3 input=$4 items=$5 case=$6 round=$7 dir=$RUN/svc
  fresh_db "$dir"
  local before after w others busy
  before=$(state "$dir/shop.db")
  quiet_start
  start_service_bin "$(binary_of "$who")" "$dir" "$PORT" "$CONFIG"
  w=$(wrk_json "$conns" "$SECS" "$URL" --timeout 30s -s "$LUA" -- "$kind" "$input" "$items")
  stop_service
  SERVICE_PID=""
  others=$(others_now) busy=$(busy_now)
  after=$(state "$dir/shop.db")
  local ck
  ck=$(check "$kind" "$before" "$after" "$(jq .sent <<<"$w")" "$items" --answered "$(jq .ok <<<"$w")")
  record "$(jq -c --argjson ck "$ck" '. + {rate: .rps, errors: (.errors + .status_errors)} + $ck' <<<"$w")" \
    case="$case" who="$who" conns="$conns" round="$round" others="$others" busy="$busy"
  show "$who $kind $conns conns, round $round"
}

# c_load KIND THREADS INPUT ITEMS CASE ROUND [WHO]: the C loop for SECS seconds (WHO cfifo: with
# its FIFO gate; cfifo1: and one connection).
c_load() {
  local kind=$1 threads=$2 input=$3 items=$4 case=$5 round=$6 who=${7:-c} dir=$RUN/loop
  local fifo=()
  [[ $who == cfifo ]] && fifo=(--fifo)
  [[ $who == cfifo1 ]] && fifo=(--fifo --one-connection)
  fresh_db "$dir"
  local before after j others busy
  before=$(state "$dir/shop.db")
  quiet_start
  j=$("$LOOP" "$kind" "$dir/shop.db" "$input" --threads "$threads" --seconds "$SECS" --items "$items" ${fifo[@]+"${fifo[@]}"} ${LOOP_MMAP[@]+"${LOOP_MMAP[@]}"} || true)
  others=$(others_now) busy=$(busy_now)
  after=$(state "$dir/shop.db")
  local done_calls
  done_calls=$(jq .done <<<"$j")
  local ck
  ck=$(check "$kind" "$before" "$after" "$done_calls" "$items")
  record "$(jq -c --argjson ck "$ck" '. + $ck' <<<"$j")" case="$case" who="$who" conns="$threads" \
    round="$round" others="$others" busy="$busy"
  show "$who $kind $threads threads, round $round"
}

# show LABEL: prints the last record's figures.
show() {
  printf '  %-36s %s\n' "$1:" "$(tail -n 1 "$RECORDS" | jq -r '
    (if .seconds and (.case == "bulk") then "\(.seconds) s, " else "\(.rate) /s, " end)
    + "p50 \(.p50) p99 \(.p99) max \(.max) µs, errors \(.errors), CPUs busy \(.busy)%, others \(.others)%"
    + (if .rss_peak then ", peak RSS \(.rss_peak) MiB (anonymous \(.rss_anon))" else "" end)
    + (if .receivers then "; receivers \(.receivers.rps) /s p99 \(.receivers.p99) max \(.receivers.max) µs" else "" end)
    + (if .check then "; \(.check)" else "" end)')"
}

# turns ROUND WHO...: the WHOs in the order of round ROUND (rotated by one each round).
turns() {
  local r=$1
  shift
  local n=$# i
  local all=("$@")
  for ((i = 0; i < n; i++)); do echo "${all[(i + r) % n]}"; done
}

hold_build_lock
others_start=$(cpu_busy)
echo "other processes took $others_start% of the CPUs before the runs"

# ---- receiving, stock takes, returns
if wanted receiving; then
  echo "== receiving: updateEntrada, ${SECS}s runs"
  for conns in 16 64; do
    for ((r = 0; r < ROUNDS; r++)); do
      whos=(gate c)
      [[ -n $BEFORE_BIN ]] && whos+=(before)
      [[ -n ${FIFO_LOOP:-} ]] && whos+=(cfifo cfifo1)
      for who in $(turns "$r" "${whos[@]}"); do
        if [[ $who == c* ]]; then
          measure c_load entrada "$conns" "$IDS" 1 receiving "$r" "$who"
        else
          measure svc_load "$who" entrada "$conns" "$IDS" 1 receiving "$r"
        fi
      done
    done
  done
fi
for kind in stocktake returns; do
  wanted "$kind" || continue
  input=$CODES items=1
  [[ $kind == returns ]] && input=$RETS items=2
  echo "== $kind: 16 connections, ${SECS}s runs"
  for ((r = 0; r < ROUNDS; r++)); do
    whos=(gate c)
    [[ -n ${FIFO_LOOP:-} ]] && whos+=(cfifo cfifo1)
    for who in $(turns "$r" "${whos[@]}"); do
      if [[ $who == c* ]]; then
        measure c_load "$kind" 16 "$input" "$items" "$kind" "$r" "$who"
      else
        measure svc_load gate "$kind" 16 "$input" "$items" "$kind" "$r"
      fi
    done
  done
done

# ---- scans alone and beside receiving
# scan_run WHO ROUND: scans for SECS seconds on the running service, alone or beside 64
# receiving connections (started a second before, stopped after).
scan_run() {
  local who=$1 r=$2 w before after recv ck extra='{}'
  before=$(state "$dir/shop.db")
  quiet_start
  if [[ $who == beside ]]; then
    start_wrk_bg "$RUN/receivers.txt" -c64 --timeout 30s -s "$LUA" "$URL" -- entrada "$IDS" 1
    sleep 1
  fi
  w=$(wrk_json 16 "$SECS" "$URL/articulo/scan" -s "$SCAN_LUA" -- "$CODES")
  if [[ $who == beside ]]; then
    kill -INT "$WRK_BG_PID" 2>/dev/null || true
    wait "$WRK_BG_PID" 2>/dev/null || true
    WRK_BG_PID=""
  fi
  local others busy
  others=$(others_now) busy=$(busy_now)
  if [[ $who == beside ]]; then
    sleep 1  # the receiving requests in flight when wrk stopped
    after=$(state "$dir/shop.db")
    recv=$(sed -n 's/^WRKJSON //p' "$RUN/receivers.txt")
    ck=$(check entrada "$before" "$after" "$(jq .sent <<<"$recv")" 1 --answered "$(jq .ok <<<"$recv")")
    extra=$(jq -c --argjson recv "$recv" '{receivers: $recv} + .' <<<"$ck")
  fi
  record "$(jq -c --argjson x "$extra" '. + {rate: .rps, errors: (.errors + .status_errors)} + $x' <<<"$w")" \
    case=scans who="$who" conns=16 round="$r" others="$others" busy="$busy"
  show "scans $who, round $r"
}
if wanted scans; then
  echo "== scans: 16 connections alone and beside 64 receiving connections, ${SECS}s runs"
  for ((r = 0; r < ROUNDS; r++)); do
    dir=$RUN/svc
    fresh_db "$dir"
    start_service_bin "$SVC_BIN" "$dir" "$PORT" "$CONFIG"
    wrk_json 16 3 "$URL/articulo/scan" -s "$SCAN_LUA" -- "$CODES" >/dev/null  # touches the pages
    for who in $(turns "$r" alone beside); do
      measure scan_run "$who" "$r"
    done
    stop_service
    SERVICE_PID=""
  done
fi

# ---- reads against sqlite3 -json
# sqlite_calls DB SQL: runs `sqlite3 -json DB SQL` (answer to /dev/null) for SECS seconds and
# prints the JSON of a run record: calls, rate, p50, p99, max (µs per call).
sqlite_calls() {
  local db=$1 sql=$2 end=$((SECONDS + SECS)) t0 t1 times=()
  while ((SECONDS < end)); do
    t0=${EPOCHREALTIME/./}
    sqlite3 -json "$db" "$sql" > /dev/null
    t1=${EPOCHREALTIME/./}
    times+=($((t1 - t0)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1; t += $1}
    END {printf "{\"calls\":%d,\"rate\":%.1f,\"p50\":%d,\"p99\":%d,\"max\":%d,\"errors\":0}\n",
         NR, NR / (t / 1e6), a[int((NR - 1) * 0.5) + 1], a[int((NR - 1) * 0.99) + 1], a[NR]}'
}
# reads_run ITEM WHO ROUND PATH SQL: one client for SECS seconds, the service or sqlite3.
reads_run() {
  local item=$1 who=$2 r=$3 path=$4 sql=$5 w
  quiet_start
  if [[ $who == gate ]]; then
    w=$(wrk -t1 -c1 -d"${SECS}s" --latency -s "$LUA" "$URL" -- get "$path" 2>&1 9>&- | sed -n 's/^WRKJSON //p')
    w=$(jq -c '. + {rate: .rps, calls: .requests, errors: (.errors + .status_errors)}' <<<"$w")
  else
    w=$(sqlite_calls "$dir/shop.db" "$sql")
  fi
  record "$w" case=reads item="$item" who="$who" conns=1 round="$r" rows_service="$svc_rows" \
    rows_sqlite3="$lite_rows" answer_bytes="$bytes" others="$(others_now)" busy="$(busy_now)"
  show "$item $who, round $r"
}
if wanted reads; then
  echo "== reads: one client, ${SECS}s runs"
  READS_DB=$DATA/reads.db
  if [[ ! -f $READS_DB ]]; then
    "${TOOLS[@]}" reads-db "$DATA/base.db" "$READS_DB.tmp" > "$DATA/reads-order.txt"
    mv "$READS_DB.tmp" "$READS_DB"
  fi
  big=$(cat "$DATA/reads-order.txt")
  dir=$RUN/svc
  fresh_db "$dir" "$READS_DB"
  start_service_bin "$SVC_BIN" "$dir" "$PORT" "$CONFIG"
  # The same statements the routes run: the window of the newest 2,000, then those purchases
  # with their supplier (the keys written out, as the route binds them); the lines with their
  # products.
  window="SELECT OrderID FROM Purchase WHERE Cash IS NOT NULL ORDER BY AlbaranID DESC LIMIT 2000"
  keys=$(sqlite3 "$dir/shop.db" "$window" | paste -sd, -)
  all_sql="$window; SELECT p.*, s.CompanyName AS SupplierCompanyName FROM Purchase as p LEFT JOIN Suppliers s ON p.SupplierID = s.SupplierID WHERE p.OrderID IN ($keys) AND p.SubTotal > 0 ORDER BY p.OrderID DESC"
  lines_sql="SELECT pd.*, p.pricepurchase, p.unitprice AS pdunitprice, p.unitprice4 FROM [Purchase Details] pd LEFT JOIN Products p ON pd.ProductID = p.ProductID WHERE pd.OrderID = $big ORDER BY pd.ID"
  for item in purchase-all byOrderId; do
    if [[ $item == purchase-all ]]; then path=/purchase/all sql=$all_sql; else path="/purchaseDetails/byOrderId?orderId=$big" sql=$lines_sql; fi
    svc_rows=$(curl -s "$URL$path" | jq '.data | length')
    lite_rows=$(sqlite3 -json "$dir/shop.db" "$sql" | jq -s 'last | length')
    bytes=$(curl -s "$URL$path" | wc -c)
    wrk -t1 -c1 -d2s -s "$LUA" "$URL" -- get "$path" >/dev/null 2>&1  # warm-up
    for ((r = 0; r < ROUNDS; r++)); do
      for who in $(turns "$r" gate sqlite3); do
        measure reads_run "$item" "$who" "$r" "$path" "$sql"
      done
    done
  done
  stop_service
  SERVICE_PID=""
fi

# ---- bulk: sequential client against the C loop one call after another
# bulk_run WHO ROUND: one item of the list below (its fields in the caller's variables), by the
# service from one sequential client, or by the C loop.
bulk_run() {
  local who=$1 r=$2 before after j ck others busy
  if [[ $who == gate ]]; then
    dir=$RUN/svc
    fresh_db "$dir"
    before=$(state "$dir/shop.db")
    quiet_start
    start_service_bin "$SVC_BIN" "$dir" "$PORT" "$CONFIG"
    reset_peak_rss "$SERVICE_PID" || true
    start_rss_sampler "$SERVICE_PID" "$RUN/rss.txt"
    j=$("${TOOLS[@]}" seq "$PORT" "$path" "$bodies")
    local anon hwm sent
    read -r _ anon < <(stop_rss_sampler; echo)
    hwm=$(peak_rss_mb "$SERVICE_PID")
    stop_service
    SERVICE_PID=""
    others=$(others_now) busy=$(busy_now)
    after=$(state "$dir/shop.db")
    sent=$(jq .calls <<<"$j")
    [[ $ck_kind == import ]] && sent=$(jq .ok <<<"$j")
    ck=$(check "$ck_kind" "$before" "$after" "$sent" "$ck_items" --answered "$(jq .ok <<<"$j")")
    record "$(jq -c --argjson ck "$ck" '. + {errors: (.calls - .ok)} + $ck' <<<"$j")" \
      case=bulk item="$item" who=gate conns=1 round="$r" rss_peak="$hwm" rss_anon="$anon" \
      others="$others" busy="$busy"
  else
    dir=$RUN/loop
    fresh_db "$dir"
    before=$(state "$dir/shop.db")
    quiet_start
    # shellcheck disable=SC2086 # the loop's options
    j=$("$LOOP" "$l_kind" "$dir/shop.db" "$l_input" $l_rest ${LOOP_MMAP[@]+"${LOOP_MMAP[@]}"} || true)
    others=$(others_now) busy=$(busy_now)
    after=$(state "$dir/shop.db")
    ck=$(check "$ck_kind" "$before" "$after" "$(jq .done <<<"$j")" "$ck_items")
    record "$(jq -c --argjson ck "$ck" '. + $ck' <<<"$j")" case=bulk item="$item" who=c \
      conns=1 round="$r" others="$others" busy="$busy"
  fi
  show "$item $who, round $r"
}
if wanted bulk; then
  echo "== bulk: sequential"
  "${TOOLS[@]}" bodies stocktake "$CODES" 1000 "$RUN/stocktake-1000.txt"
  "${TOOLS[@]}" bodies returns "$RETS" 500 "$RUN/returns-500.txt" --items 20
  for n in 1000 10000; do
    "${TOOLS[@]}" import "$DATA/base.db" "$n" "$RUN/import-$n.json" "$RUN/import-$n.tsv"
    echo >> "$RUN/import-$n.json"  # one body, one line
  done
  # Each item: name, route, bodies, the C loop's arguments, the check's kind and items.
  items=(
    "stocktake-1000|/inventory/updateProductAndInsertPurchase|$RUN/stocktake-1000.txt|stocktake $CODES --count 1000|stocktake 1"
    "returns-500x20|/returnGoods/submitReturnGoods|$RUN/returns-500.txt|returns $RETS --count 500 --items 20|returns 20"
    "import-1000|/scan/insertExcelData?proType=1|$RUN/import-1000.json|import $RUN/import-1000.tsv|import 1000"
    "import-10000|/scan/insertExcelData?proType=1|$RUN/import-10000.json|import $RUN/import-10000.tsv|import 10000"
  )
  for entry in "${items[@]}"; do
    IFS='|' read -r item path bodies loop_args check_args <<<"$entry"
    read -r ck_kind ck_items <<<"$check_args"
    read -r l_kind l_input l_rest <<<"$loop_args"
    for ((r = 0; r < ROUNDS; r++)); do
      for who in $(turns "$r" gate c); do
        measure bulk_run "$who" "$r"
      done
    done
  done
fi

others_end=$(cpu_busy)
# ---- report
cmd="bench/writes.sh${1:+ $*}"
[[ -n ${FIFO_LOOP:-} ]] && cmd="FIFO_LOOP=1 $cmd"
[[ ${LOOP_MMAP[1]} != 0 ]] && cmd="LOOP_MMAP=${LOOP_MMAP[1]} $cmd"
[[ $SECS != 10 || $ROUNDS != 3 ]] && cmd="SECS=$SECS ROUNDS=$ROUNDS $cmd"
[[ -n ${BEFORE_LABEL:-} ]] && cmd="BEFORE_COMMIT=$BEFORE_COMMIT BEFORE_LABEL=\"$BEFORE_LABEL\" $cmd"
"${TOOLS[@]}" report "$RECORDS" "${WRITES_RESULTS:-$RESULTS}" --command "$cmd" --built "$built" \
  --before "${before_built:-}" --before-label "${BEFORE_LABEL:-}" --others "$others_start/$others_end" --secs "$SECS" --rounds "$ROUNDS" \
  --note "$NOTE"
