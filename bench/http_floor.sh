#!/usr/bin/env bash
# HTTP floor: GET /scan/getExcelData with an address that selects no parser, against nginx
# answering the same bytes from memory with 25 buffered log lines per request, and without a log.
# Prints requests/s and p50/p99 latency per load and the ratios; appends them to bench/RESULTS.md.
# Usage: bench/http_floor.sh [seconds per run, default 10]
source "$(dirname "$0")/lib.sh"
SECS=${1:-10}
PORT_SVC=18090 PORT_LOG=18091 PORT_OFF=18092
BODY='{"code":200,"data":null,"message":"解析成功"}'
PATHQ='/scan/getExcelData?url=https%253A%252F%252Fother.example%252Fa.xlsx'

make -C "$BENCH_ROOT" build >/dev/null
hold_build_lock
others=$(cpu_busy)
start_nginx log "$PORT_LOG" log-25lines-buffered.conf "$BODY"
start_nginx off "$PORT_OFF" log-off.conf "$BODY"
SVC_DIR=$OUT/http-floor-service
rm -rf "$SVC_DIR"
start_service "$SVC_DIR" "$PORT_SVC" '{"database":{"host":"localhost","port":1433,"username":"sa",
 "database":"bench.db","driver":"sqlite"},"server":{"port":'"$PORT_SVC"',"host":"127.0.0.1","mode":"release","max_connections_per_client":65536},
 "file":{"upload_path":"./static/img/"},"log":{"file":"./logs/service.log"}}'
trap 'stop_service; stop_nginx log; stop_nginx off' EXIT

# The answer must be the same bytes as the floor's.
got=$(curl -s "http://127.0.0.1:$PORT_SVC$PATHQ")
[[ "$got" == "$BODY" ]] || { echo "unexpected answer: $got" >&2; exit 1; }

lines_before=$(wc -l < "$SVC_DIR/logs/service.log")
rows=""
for c in 64 256; do
  read -r s_rps s_p50 s_p99 s_err < <(run_wrk "$c" "$SECS" "http://127.0.0.1:$PORT_SVC$PATHQ" -s "$BENCH_ROOT/bench/wrk_report.lua")
  read -r l_rps l_p50 l_p99 l_err < <(run_wrk "$c" "$SECS" "http://127.0.0.1:$PORT_LOG$PATHQ" -s "$BENCH_ROOT/bench/wrk_report.lua")
  read -r o_rps o_p50 o_p99 o_err < <(run_wrk "$c" "$SECS" "http://127.0.0.1:$PORT_OFF$PATHQ" -s "$BENCH_ROOT/bench/wrk_report.lua")
  printf '%4d conns  tallyrack %7s req/s p50 %5sus p99 %6sus err %s | nginx+log %7s req/s p50 %5sus p99 %6sus | nginx %7s req/s | ratio vs log %s, vs bare %s\n' \
    "$c" "$s_rps" "$s_p50" "$s_p99" "$s_err" "$l_rps" "$l_p50" "$l_p99" "$o_rps" "$(ratio "$s_rps" "$l_rps")" "$(ratio "$s_rps" "$o_rps")"
  rows+="| $c | $s_rps | $s_p50 / $s_p99 | $l_rps | $l_p50 / $l_p99 | $o_rps | $(ratio "$s_rps" "$l_rps") | $(ratio "$s_rps" "$o_rps") |"$'\n'
done
sleep 0.2
lines_after=$(wc -l < "$SVC_DIR/logs/service.log")
echo "service log lines written during the runs: $((lines_after - lines_before)); peak RSS $(peak_rss_mb "$SERVICE_PID") MB; other processes took $others% of the CPUs before the runs"

{
  echo
  echo "## http_floor $(date -u '+%Y-%m-%d %H:%M') UTC ($(nproc) cores, ${SECS}s per run, others $others%, \`bench/http_floor.sh $SECS\`)"
  echo
  echo "| conns | tallyrack req/s | p50 / p99 µs | nginx+25 log lines req/s | p50 / p99 µs | nginx no log req/s | ratio vs logging nginx | ratio vs bare nginx |"
  echo "|---|---|---|---|---|---|---|---|"
  printf '%s' "$rows"
} >> "$RESULTS"
