#!/usr/bin/env bash
# Costs against the size of the data: each pair of runs differs only in how much data the service
# holds, so their ratio shows whether a request's cost grows with the table rather than the work.
#   scan      POST /articulo/scan p50/p99 at 64 connections, 100,000 and 1,000,000 products (after a
#             5 s warm-up each; three runs each, alternating, medians)
#   purchases GET /purchase/all (the 2,000 newest) with 20,000 and 200,000 purchases: median time,
#             answer size and peak RSS
#   csv       GET /scan/getExcelData of a GBK order of 50,000 and 200,000 rows: median time,
#             peak RSS, per row
# Appends the figures to bench/RESULTS.md.
# Usage: bench/scaling.sh [seconds per scan run, default 10] [rounds per timing, default 5]
source "$(dirname "$0")/lib.sh"
SECS=${1:-10}
ROUNDS=${2:-5}
PORT_SVC=18096 PORT_DOCS=18097
PY=/usr/bin/python3
DATA=$OUT/scaling
mkdir -p "$DATA/docs/yiwu-bench"

make -C "$BENCH_ROOT" build >/dev/null
for n in 100000 1000000; do
  [[ -f $DATA/shop-$n.db ]] || "$BENCH_ROOT/build/seed" "$DATA/shop-$n.db" --products "$n" --codes "$DATA/codes-$n.txt" >/dev/null
done
# Purchases that the list shows (paid, with a total), numbered in order.
for n in 20000 200000; do
  [[ -f $DATA/purchases-$n.db ]] && continue
  "$BENCH_ROOT/build/seed" "$DATA/purchases-$n.db.tmp" --products 1000 >/dev/null
  "$PY" - "$DATA/purchases-$n.db.tmp" "$n" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
n = int(sys.argv[2])
db.executemany(
    "INSERT INTO Purchase (SupplierID, AlbaranID, Cash, SubTotal, Paid, OrderDate, Remark, Status)"
    " VALUES (?, ?, ?, ?, ?, '2026-11-03 10:00:00', 'Almacén', '已结账')",
    ((1 + i % 5, 100000 + i, 10.5 + i % 7, 120.25 + i % 13, 0) for i in range(n)))
db.commit()
PY
  mv "$DATA/purchases-$n.db.tmp" "$DATA/purchases-$n.db"
done
for n in 50000 200000; do
  f=$DATA/docs/yiwu-bench/order-$n.csv
  [[ -s $f ]] || { "$PY" "$BENCH_ROOT/bench/gen/csv_order.py" "$f.tmp" "$n" >/dev/null && mv "$f.tmp" "$f"; }
done
hold_build_lock
others=$(cpu_busy)

# serve DIR DATABASE PORT: the service in the fresh folder DIR on a copy of DATABASE; sets
# SERVICE_PID.
serve() {
  rm -rf "$1" && mkdir -p "$1"
  cp "$2" "$1/shop.db"
  start_service "$1" "$3" '{"database":{"host":"localhost","port":1433,"username":"sa",
   "database":"shop.db","driver":"sqlite","max_idle_conns":10,"max_open_conns":100},
   "server":{"port":'"$3"',"host":"127.0.0.1","mode":"release","max_connections_per_client":65536},
   "file":{"upload_path":"./static/img/"},"log":{"file":"./logs/service.log"},
   "import":{"csv_marker":"yiwu-bench"}}'
}
service_on() {  # database file: the one service of the list and CSV measurements
  [[ -n ${SERVICE_PID:-} ]] && stop_service
  serve "$DATA/service" "$1" "$PORT_SVC"
}
declare -A PID  # the scan services, by products
trap 'stop_service; for p in ${PID[@]:-}; do kill "$p" 2>/dev/null || true; done; stop_nginx scaling-docs' EXIT
# timed URL: prints the median wall time in ms of ROUNDS GETs (after one warm-up) and the answer's
# size in bytes.
timed() {
  local bytes t=()
  bytes=$(curl -s -o /dev/null -w '%{size_download}' "$1")
  for _ in $(seq "$ROUNDS"); do t+=("$(curl -s -o /dev/null -w '%{time_total}' "$1" | awk '{printf "%.1f", $1 * 1000}')"); done
  echo "$(median "${t[@]}") $bytes"
}

rows=""
# Both databases are served at once (the second service on PORT_SVC + 2) and the scan runs
# alternate between them, three each, so a drift of the machine's speed falls on both; the medians
# are reported. wrk draws both runs' codes from lists of the same length (every tenth code of the
# million), since the client's own cost per request grows with a longer list.
awk 'NR % 10 == 1' "$DATA/codes-1000000.txt" > "$DATA/codes-1000000-sample.txt"
declare -A CODES=([100000]="$DATA/codes-100000.txt" [1000000]="$DATA/codes-1000000-sample.txt")
declare -A PORT=([100000]=$PORT_SVC [1000000]=$((PORT_SVC + 2)))
declare -A RPS P50 P99 ERR
scan_service_on() {  # products: a service of its own on PORT[products]
  serve "$DATA/scan-services/$1" "$DATA/shop-$1.db" "${PORT[$1]}"
  PID[$1]=$SERVICE_PID
}
scan_run() {  # products seconds
  run_wrk 64 "$2" "http://127.0.0.1:${PORT[$1]}/articulo/scan" -s "$FLOOR_DIR/post_usercode.lua" -- "${CODES[$1]}"
}
for n in 100000 1000000; do
  scan_service_on "$n"
  scan_run "$n" 5 >/dev/null  # warm-up: the larger file's pages are otherwise first touched while timed
done
for _ in 1 2 3; do
  for n in 100000 1000000; do
    read -r rps p50 p99 err < <(scan_run "$n" "$SECS")
    RPS[$n]+=" $rps" P50[$n]+=" $p50" P99[$n]+=" $p99" ERR[$n]+=" $err"
  done
done
for n in 100000 1000000; do
  # shellcheck disable=SC2086
  read -r rps p50 p99 < <(echo "$(median ${RPS[$n]}) $(median ${P50[$n]}) $(median ${P99[$n]})")
  echo "scan, $n products: $rps req/s p50 ${p50}us p99 ${p99}us (medians; p99s:${P99[$n]}) errors${ERR[$n]}"
  rows+="| scan, $n products, 64 conns | $rps req/s, p50 / p99 $p50 / $p99 µs (medians of 3; p99s:${P99[$n]} µs), errors${ERR[$n]} | $(peak_rss_mb "${PID[$n]}") |"$'\n'
  P99[$n]=$p99
done
for n in 100000 1000000; do SERVICE_PID=${PID[$n]} stop_service; done
SERVICE_PID=""
scan_ratio=$(ratio "${P99[1000000]}" "${P99[100000]}")

declare -A LIST
for n in 20000 200000; do
  service_on "$DATA/purchases-$n.db"
  read -r ms BYTES < <(timed "http://127.0.0.1:$PORT_SVC/purchase/all")
  LIST[$n]=$ms
  echo "GET /purchase/all, $n purchases: $ms ms, answer $BYTES bytes"
  rows+="| GET /purchase/all, $n purchases | $ms ms median, answer $(awk -v b="$BYTES" 'BEGIN {printf "%.2f", b / 1048576}') MiB | $(peak_rss_mb "$SERVICE_PID") |"$'\n'
done
list_ratio=$(ratio "${LIST[200000]}" "${LIST[20000]}")

start_static_nginx scaling-docs "$PORT_DOCS" "$DATA/docs"
declare -A CSV
for n in 50000 200000; do
  service_on "$DATA/purchases-20000.db"
  url="http://127.0.0.1:$PORT_SVC/scan/getExcelData?url=$(twice_encoded "http://127.0.0.1:$PORT_DOCS/yiwu-bench/order-$n.csv")"
  read -r ms BYTES < <(timed "$url")
  CSV[$n]=$ms
  per_row=$(awk -v t="$ms" -v n="$n" 'BEGIN {printf "%.2f", t * 1000 / n}')
  echo "CSV import, $n rows: $ms ms ($per_row µs a row), answer $BYTES bytes"
  rows+="| CSV import, $n rows | $ms ms median, $per_row µs a row, answer $(awk -v b="$BYTES" 'BEGIN {printf "%.1f", b / 1048576}') MiB | $(peak_rss_mb "$SERVICE_PID") |"$'\n'
done
csv_ratio=$(awk -v a="${CSV[200000]}" -v b="${CSV[50000]}" 'BEGIN {printf "%.2f", a / b / 4}')

{
  echo
  echo "## scaling $(date -u '+%Y-%m-%d %H:%M') UTC ($(nproc) cores, others $others%, \`bench/scaling.sh $SECS $ROUNDS\`)"
  echo
  echo "| measurement | figures | peak RSS MiB |"
  echo "|---|---|---|"
  printf '%s' "$rows"
  echo
  echo "- Scan p99 with 1,000,000 products / with 100,000: $scan_ratio. GET /purchase/all with 200,000 purchases / with 20,000: $list_ratio. CSV time per row, 200,000 rows / 50,000 rows: $csv_ratio."
} >> "$RESULTS"
