#!/usr/bin/env bash
# Scan floor: POST /articulo/scan with random existing codes over a 100,000-product embedded
# database, against nginx answering the same bytes (one product's answer) from memory with 25
# buffered log lines per request. Prints requests/s, p50/p99 latency, the ratio and the service's
# peak RSS; appends them to bench/RESULTS.md.
# Usage: bench/scan.sh [seconds, default 10] [products, default 100000]
source "$(dirname "$0")/lib.sh"
SECS=${1:-10}
PRODUCTS=${2:-100000}
PORT_SVC=18093 PORT_LOG=18094

make -C "$BENCH_ROOT" build >/dev/null
hold_build_lock
DATA=$OUT/scan-data
mkdir -p "$DATA"
if [[ ! -f $DATA/shop-$PRODUCTS.db ]]; then
  "$BENCH_ROOT/build/seed" "$DATA/shop-$PRODUCTS.db" --products "$PRODUCTS" --codes "$DATA/codes-$PRODUCTS.txt" >/dev/null
fi
SVC_DIR=$OUT/scan-service
rm -rf "$SVC_DIR" && mkdir -p "$SVC_DIR"
cp "$DATA/shop-$PRODUCTS.db" "$SVC_DIR/shop.db"
start_service "$SVC_DIR" "$PORT_SVC" '{"database":{"host":"localhost","port":1433,"username":"sa",
 "database":"shop.db","driver":"sqlite","max_idle_conns":10,"max_open_conns":100},
 "server":{"port":'"$PORT_SVC"',"host":"127.0.0.1","mode":"release"},
 "file":{"upload_path":"./static/img/"},"log":{"file":"./logs/service.log"}}'
trap 'stop_service; stop_nginx scan' EXIT

first=$(head -n 1 "$DATA/codes-$PRODUCTS.txt")
BODY=$(curl -s -X POST -H 'Content-Type: application/json' -d "{\"usercode\":\"$first\"}" "http://127.0.0.1:$PORT_SVC/articulo/scan")
[[ "$BODY" == '{"code":"200"'* ]] || { echo "unexpected answer: $BODY" >&2; exit 1; }
start_nginx scan "$PORT_LOG" log-25lines-buffered.conf "$BODY"

LUA=$FLOOR_DIR/post_usercode.lua
read -r s_rps s_p50 s_p99 s_err < <(run_wrk 64 "$SECS" "http://127.0.0.1:$PORT_SVC/articulo/scan" -s "$LUA" -- "$DATA/codes-$PRODUCTS.txt")
read -r l_rps l_p50 l_p99 l_err < <(run_wrk 64 "$SECS" "http://127.0.0.1:$PORT_LOG/articulo/scan" -s "$LUA" -- "$DATA/codes-$PRODUCTS.txt")
rss=$(peak_rss_mb "$SERVICE_PID")
ratio_v=$(ratio "$s_rps" "$l_rps")
printf 'tallyrack %s req/s p50 %sus p99 %sus errors %s | nginx+log %s req/s p50 %sus p99 %sus | ratio %s | peak RSS %s MB\n' \
  "$s_rps" "$s_p50" "$s_p99" "$s_err" "$l_rps" "$l_p50" "$l_p99" "$ratio_v" "$rss"
{
  echo
  echo "## scan $(date -u '+%Y-%m-%d %H:%M') UTC ($(nproc) cores, $PRODUCTS products, 64 connections, ${SECS}s, \`bench/scan.sh $SECS $PRODUCTS\`)"
  echo
  echo "| tallyrack req/s | p50 / p99 µs | errors | nginx+25 log lines req/s | p50 / p99 µs | ratio | peak RSS MB |"
  echo "|---|---|---|---|---|---|---|"
  echo "| $s_rps | $s_p50 / $s_p99 | $s_err | $l_rps | $l_p50 / $l_p99 | $ratio_v | $rss |"
} >> "$RESULTS"
