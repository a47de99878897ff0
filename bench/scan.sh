#!/usr/bin/env bash
# Scan floor: POST /articulo/scan with random existing codes over an embedded database of PRODUCTS
# products, against nginx answering the same bytes (one product's answer) from memory with 25
# buffered log lines per request, at 64 and 256 connections. Then the same scan load at 64
# connections while XLSX imports of 10,000 rows run back to back: a long import must not hold up
# the scans. Prints requests/s, p50/p99 latency, the ratios, the share of the CPUs that other
# processes took before the runs, and the service's peak RSS; appends them to bench/RESULTS.md.
# The two servers are timed in ROUNDS alternating pairs per connection count (the order swapped
# every round): this machine's speed drifts by a third between minutes, so a ratio is taken
# within each pair and the median pair ratio reported, beside the medians of the rates and
# latencies.
# Usage: bench/scan.sh [seconds per run, default 10] [products, default 100000]
#   ROUNDS=N      pairs of runs per connection count (default 3)
#   NO_IMPORTS=1  skip the run beside the imports
source "$(dirname "$0")/lib.sh"
SECS=${1:-10}
PRODUCTS=${2:-100000}
PORT_SVC=18093 PORT_LOG=18094 PORT_DOCS=18095
PY=/usr/bin/python3  # Debian's python, where python3-openpyxl is installed

make -C "$BENCH_ROOT" build >/dev/null
DATA=$OUT/scan-data
mkdir -p "$DATA/docs/storage"
if [[ ! -f $DATA/shop-$PRODUCTS.db ]]; then
  "$BENCH_ROOT/build/seed" "$DATA/shop-$PRODUCTS.db" --products "$PRODUCTS" --codes "$DATA/codes-$PRODUCTS.txt" >/dev/null
fi
XLSX=$DATA/docs/storage/invoice-10k.xlsx
if [[ -z ${NO_IMPORTS:-} && ! -s $XLSX ]]; then
  "$PY" "$BENCH_ROOT/bench/gen/xlsx_invoice.py" "$XLSX.tmp" 10000 >/dev/null && mv "$XLSX.tmp" "$XLSX"
fi
hold_build_lock
others=$(cpu_busy)

SVC_DIR=$OUT/scan-service
rm -rf "$SVC_DIR" && mkdir -p "$SVC_DIR"
cp "$DATA/shop-$PRODUCTS.db" "$SVC_DIR/shop.db"
DOCS_BASE=http://127.0.0.1:$PORT_DOCS
start_service "$SVC_DIR" "$PORT_SVC" '{"database":{"host":"localhost","port":1433,"username":"sa",
 "database":"shop.db","driver":"sqlite","max_idle_conns":10,"max_open_conns":100},
 "server":{"port":'"$PORT_SVC"',"host":"127.0.0.1","mode":"release","max_connections_per_client":65536},
 "file":{"upload_path":"./static/img/"},"log":{"file":"./logs/service.log"},
 "import":{"spreadsheet_storage_base":"'"$DOCS_BASE/storage"'","spreadsheet_marker":"'"$DOCS_BASE/vega/"'"}}'
IMPORTER=""
trap '[[ -n $IMPORTER ]] && kill $IMPORTER 2>/dev/null; stop_service; stop_nginx scan; stop_nginx docs' EXIT

first=$(head -n 1 "$DATA/codes-$PRODUCTS.txt")
BODY=$(curl -s -X POST -H 'Content-Type: application/json' -d "{\"usercode\":\"$first\"}" "http://127.0.0.1:$PORT_SVC/articulo/scan")
[[ "$BODY" == '{"code":"200"'* ]] || { echo "unexpected answer: $BODY" >&2; exit 1; }
start_nginx scan "$PORT_LOG" log-25lines-buffered.conf "$BODY"

LUA=$FLOOR_DIR/post_usercode.lua
SCAN_URL=http://127.0.0.1:$PORT_SVC/articulo/scan
# A warm-up of both, untimed: the first seconds of a fresh service touch the database's pages
# for the first time.
run_wrk 64 5 "$SCAN_URL" -s "$LUA" -- "$DATA/codes-$PRODUCTS.txt" >/dev/null
run_wrk 64 5 "http://127.0.0.1:$PORT_LOG/articulo/scan" -s "$LUA" -- "$DATA/codes-$PRODUCTS.txt" >/dev/null
ROUNDS=${ROUNDS:-3}
rows=""
for c in 64 256; do
  declare -a s_rps=() s_p50=() s_p99=() s_err=() l_rps=() l_p50=() l_p99=() rate_ratios=() p99_ratios=()
  for ((r = 0; r < ROUNDS; r++)); do
    for who in $( ((r % 2)) && echo "log svc" || echo "svc log"); do
      if [[ $who == svc ]]; then
        read -r a b d e < <(run_wrk "$c" "$SECS" "$SCAN_URL" -s "$LUA" -- "$DATA/codes-$PRODUCTS.txt")
        s_rps+=("$a") s_p50+=("$b") s_p99+=("$d") s_err+=("$e")
      else
        read -r a b d e < <(run_wrk "$c" "$SECS" "http://127.0.0.1:$PORT_LOG/articulo/scan" -s "$LUA" -- "$DATA/codes-$PRODUCTS.txt")
        l_rps+=("$a") l_p50+=("$b") l_p99+=("$d")
      fi
    done
    rate_ratios+=("$(ratio "${s_rps[r]}" "${l_rps[r]}")") p99_ratios+=("$(ratio "${s_p99[r]}" "${l_p99[r]}")")
  done
  errors=$(printf '%s\n' "${s_err[@]}" | awk '{n += $1} END {print n}')
  m_s_rps=$(median "${s_rps[@]}") m_s_p50=$(median "${s_p50[@]}") m_s_p99=$(median "${s_p99[@]}")
  m_l_rps=$(median "${l_rps[@]}") m_l_p50=$(median "${l_p50[@]}") m_l_p99=$(median "${l_p99[@]}")
  m_ratio=$(median "${rate_ratios[@]}") m_p99_ratio=$(median "${p99_ratios[@]}")
  printf '%4d conns  tallyrack %s req/s p50 %sus p99 %sus errors %s | nginx+log %s req/s p50 %sus p99 %sus | ratio %s (pairs %s), p99 ratio %s (pairs %s)\n' \
    "$c" "$m_s_rps" "$m_s_p50" "$m_s_p99" "$errors" "$m_l_rps" "$m_l_p50" "$m_l_p99" \
    "$m_ratio" "${rate_ratios[*]}" "$m_p99_ratio" "${p99_ratios[*]}"
  rows+="| $c | $m_s_rps | $m_s_p50 / $m_s_p99 | $errors | $m_l_rps | $m_l_p50 / $m_l_p99 | $m_ratio (${rate_ratios[*]}) | $m_p99_ratio (${p99_ratios[*]}) |"$'\n'
done

during=""
if [[ -z ${NO_IMPORTS:-} ]]; then
  start_static_nginx docs "$PORT_DOCS" "$DATA/docs"
  IMPORT_URL="http://127.0.0.1:$PORT_SVC/scan/getExcelData?url=$(twice_encoded "$DOCS_BASE/vega/pedido?file=invoice-10k")"
  rows_seen=$(curl -s "$IMPORT_URL" | "$PY" -c 'import json, sys; print(len(json.load(sys.stdin)["data"] or []))')
  [[ $rows_seen == 10000 ]] || { echo "the import read $rows_seen rows, expected 10000" >&2; exit 1; }
  count_file=$OUT/scan-imports.count
  : > "$count_file"
  (while :; do curl -s -o /dev/null "$IMPORT_URL" && echo >> "$count_file"; done) 9>&- &
  IMPORTER=$!
  read -r d_rps d_p50 d_p99 d_err < <(run_wrk 64 "$SECS" "$SCAN_URL" -s "$LUA" -- "$DATA/codes-$PRODUCTS.txt")
  kill $IMPORTER 2>/dev/null; wait $IMPORTER 2>/dev/null || true
  IMPORTER=""
  imports=$(wc -l < "$count_file")
  printf 'during %s XLSX imports of 10,000 rows: tallyrack %s req/s p50 %sus p99 %sus errors %s\n' "$imports" "$d_rps" "$d_p50" "$d_p99" "$d_err"
  during="- Beside $imports back-to-back XLSX imports of 10,000 rows (GET /scan/getExcelData, 64 connections): $d_rps req/s, p50 / p99 $d_p50 / $d_p99 µs, errors $d_err."
fi
rss=$(peak_rss_mb "$SERVICE_PID")
echo "peak RSS $rss MB; other processes took $others% of the CPUs before the runs"
{
  echo
  echo "## scan $(date -u '+%Y-%m-%d %H:%M') UTC ($(nproc) cores, $PRODUCTS products, $ROUNDS alternating pairs of ${SECS}s runs, others $others%, \`bench/scan.sh $SECS $PRODUCTS\`)"
  echo
  echo "| conns | tallyrack req/s (median) | p50 / p99 µs | errors | nginx+25 log lines req/s | p50 / p99 µs | ratio: median (pairs) | p99 ratio: median (pairs) |"
  echo "|---|---|---|---|---|---|---|---|"
  printf '%s' "$rows"
  echo
  [[ -n $during ]] && echo "$during"
  echo "- Peak RSS $rss MB."
} >> "$RESULTS"
