# Shared pieces of the benchmark scripts: the nginx floor, our service in a scratch folder, wrk
# runs and the results file. Source it from a bench script.
set -euo pipefail

BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
FLOOR_DIR=${FLOOR_DIR:-$BENCH_ROOT/../shared/bench-floor}
OUT=${OUT:-$BENCH_ROOT/bench/out}
RESULTS=${RESULTS:-$BENCH_ROOT/bench/RESULTS.md}
mkdir -p "$OUT"

# Starts nginx answering BODY on PORT with the log config LOGCONF (a file of the floor folder).
start_nginx() {  # name port logconf body
  local name=$1 port=$2 logconf=$3 body=$4 prefix=$OUT/nginx-$1
  rm -rf "$prefix" && mkdir -p "$prefix/tmp" "$prefix/logs"
  sed -e "s|@PREFIX@|$prefix|g" "$FLOOR_DIR/$logconf" > "$prefix/log.conf"
  sed -e "s|@PREFIX@|$prefix|g" -e "s|@PORT@|$port|g" -e "s|@WORKERS@|auto|g" \
      -e "s|@LISTEN_OPTS@| reuseport|g" -e "s|@BODY@|$body|g" \
      "$FLOOR_DIR/nginx.conf.in" > "$prefix/nginx.conf"
  /usr/sbin/nginx -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/error.log" 9>&-
  wait_port "$port"
}

# Starts nginx serving the files under ROOT on PORT (no access log); stop it with stop_nginx NAME.
start_static_nginx() {  # name port root
  local name=$1 port=$2 root=$3 prefix=$OUT/nginx-$1
  rm -rf "$prefix" && mkdir -p "$prefix/tmp" "$prefix/logs"
  cat > "$prefix/nginx.conf" <<CONF
worker_processes 1;
pid $prefix/nginx.pid;
error_log $prefix/error.log warn;
events { worker_connections 1024; }
http {
    types { text/html html; text/csv csv; application/pdf pdf; image/png png; image/gif gif;
            image/jpeg jpg; application/vnd.openxmlformats-officedocument.spreadsheetml.sheet xlsx; }
    default_type application/octet-stream;
    server_tokens off;
    sendfile on;
    tcp_nodelay on;
    access_log off;
    client_body_temp_path $prefix/tmp/client_body;
    proxy_temp_path       $prefix/tmp/proxy;
    fastcgi_temp_path     $prefix/tmp/fastcgi;
    uwsgi_temp_path       $prefix/tmp/uwsgi;
    scgi_temp_path        $prefix/tmp/scgi;
    server {
        listen 127.0.0.1:$port;
        root $root;
    }
}
CONF
  /usr/sbin/nginx -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/error.log" 9>&-
  wait_port "$port"
}

stop_nginx() {  # name
  local prefix=$OUT/nginx-$1
  [[ -f $prefix/nginx.pid ]] && kill "$(cat "$prefix/nginx.pid")" 2>/dev/null || true
  sleep 0.3
}

wait_port() {  # port
  for _ in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on port $1" >&2
  return 1
}

# Starts build/tallyrack in a scratch folder with CONFIG_JSON; sets SERVICE_PID.
start_service() {  # dir port config_json
  start_service_bin "$BENCH_ROOT/build/tallyrack" "$@"
}

stop_service() {
  kill "$SERVICE_PID" 2>/dev/null || true
  wait "$SERVICE_PID" 2>/dev/null || true
}

# Runs wrk and prints "rps p50_us p99_us errors". Script arguments follow a "--".
run_wrk() {  # connections seconds url [wrk options...] [-- script args...]
  wrk_json "$@" | python3 -c '
import json, sys
r = json.loads(sys.stdin.read())
print("%.0f %d %d %d" % (r["rps"], r["p50"], r["p99"], r["errors"] + r["status_errors"]))'
}

# Takes the build lock for the rest of the script (on fd 9): no build, and no other benchmark that
# takes it, runs beside the measurements. Take it after building. The daemons started here close
# fd 9, so an nginx left behind by a killed run cannot hold the lock.
# Then writes out what earlier runs left in the page cache (their gigabytes of logs): the kernel
# would otherwise write it in one burst some 30 s later, in the middle of this script's timings.
hold_build_lock() {
  exec 9>/tmp/tallyrack-build.lock
  flock 9
  sync
}

# Percent of all CPUs busy over one second (every process on the machine).
cpu_busy() {
  local a b
  a=$(awk '/^cpu / {print $2 + $3 + $4 + $7 + $8, $2 + $3 + $4 + $5 + $6 + $7 + $8}' /proc/stat)
  sleep 1
  b=$(awk '/^cpu / {print $2 + $3 + $4 + $7 + $8, $2 + $3 + $4 + $5 + $6 + $7 + $8}' /proc/stat)
  awk -v a="$a" -v b="$b" 'BEGIN {split(a, x, " "); split(b, y, " "); printf "%.0f", 100 * (y[1] - x[1]) / (y[2] - x[2])}'
}

ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }

# An address percent-encoded twice, as the import route takes it in its url parameter.
twice_encoded() {
  python3 -c 'import sys, urllib.parse as u; q = lambda s: u.quote(s, safe=""); print(q(q(sys.argv[1])))' "$1"
}

peak_rss_mb() {  # pid
  awk '/VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"
}

# Starts wrk in the background (one thread, at most an hour) with the given arguments, its output
# in FILE; sets WRK_BG_PID. stop_wrk_bg ends it early and prints what it measured meanwhile.
start_wrk_bg() {  # file [wrk arguments...]
  WRK_BG_FILE=$1
  shift
  wrk -t1 -d3600s --latency "$@" > "$WRK_BG_FILE" 2>&1 9>&- &
  WRK_BG_PID=$!
}

# Stops the wrk of start_wrk_bg (SIGINT: wrk then prints its summary) and prints
# "requests rps p50_us p99_us errors" from the WRKJSON line of its script.
stop_wrk_bg() {
  kill -INT "$WRK_BG_PID" 2>/dev/null || true
  wait "$WRK_BG_PID" 2>/dev/null || true
  sed -n 's/^WRKJSON //p' "$WRK_BG_FILE" | python3 -c '
import json, sys
r = json.loads(sys.stdin.read())
print("%d %.0f %d %d %d" % (r["requests"], r["rps"], r["p50"], r["p99"], r["errors"] + r["status_errors"]))'
}

# Resets the kernel's high-water mark of PID's resident memory (VmHWM, read by peak_rss_mb) to
# its current RSS. Fails where /proc/PID/clear_refs may not be written.
reset_peak_rss() {  # pid
  { echo 5 > "/proc/$1/clear_refs"; } 2>/dev/null
}

# Samples PID's VmRSS and RssAnon every 50 ms into FILE (the highest of each, in KiB) until
# stop_rss_sampler, which prints both in MiB ("<VmRSS> <RssAnon>"). Where the high-water mark
# cannot be reset, the first is the peak; the second tells the service's own memory from the
# file pages it maps.
start_rss_sampler() {  # pid file
  local pid=$1 file=$2
  echo 0 0 > "$file"
  (
    rss=0 anon=0
    exec 3<> <(:)  # a pipe nobody writes: read -t on it waits without starting a process
    while [[ -r /proc/$pid/status ]]; do
      changed=0
      while read -r key value _; do
        case $key in
          VmRSS:) ((value > rss)) && rss=$value changed=1 ;;
          RssAnon:) ((value > anon)) && anon=$value changed=1 ;;
        esac
      done < "/proc/$pid/status" 2>/dev/null || break
      ((changed)) && echo "$rss $anon" > "$file"
      read -r -t 0.05 -u 3 _ || true
    done
  ) 9>&- &
  RSS_SAMPLER_PID=$! RSS_SAMPLER_FILE=$file
}

stop_rss_sampler() {
  kill "$RSS_SAMPLER_PID" 2>/dev/null || true
  wait "$RSS_SAMPLER_PID" 2>/dev/null || true
  awk '{printf "%.1f %.1f", $1 / 1024, $2 / 1024}' "$RSS_SAMPLER_FILE"
}

# Starts the service binary BIN (a build other than build/tallyrack, e.g. a worktree's at another
# commit) in a scratch folder with CONFIG_JSON, as start_service does; sets SERVICE_PID.
start_service_bin() {  # bin dir port config_json
  local bin=$1 dir=$2 port=$3
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "port $port is taken already" >&2
    return 1
  fi
  mkdir -p "$dir"
  printf '%s\n' "$4" > "$dir/config.json"
  (cd "$dir" && exec "$bin" > stdout.log 2> stderr.log 9>&-) &
  SERVICE_PID=$!
  wait_port "$port"
}

# Runs wrk (2 threads) and prints the JSON of the WRKJSON line its script wrote, whole (the
# scripts of the write benchmarks add the slowest answer and the counts the checks need).
wrk_json() {  # connections seconds url [wrk options...] [-- script args...]
  local c=$1 d=$2 url=$3
  shift 3
  local opts=() args=()
  while (($#)); do
    if [[ $1 == -- ]]; then
      shift
      args=("$@")
      break
    fi
    opts+=("$1")
    shift
  done
  wrk -t2 -c"$c" -d"${d}s" --latency "${opts[@]}" "$url" ${args[@]+-- "${args[@]}"} 2>&1 9>&- |
    sed -n 's/^WRKJSON //p'
}

# CPU clock ticks this script and everything it started have used so far: its own and those of
# its waited-for children (fields 14-17 of its stat), and the live processes of its process group.
our_ticks() {
  local me=$$ line pg t f
  read -r line < "/proc/$me/stat"
  set -- ${line##*) }
  pg=$3
  t=$((${12} + ${13} + ${14} + ${15}))
  for f in /proc/[0-9]*/stat; do
    [[ $f == "/proc/$me/stat" ]] && continue
    { read -r line < "$f"; } 2>/dev/null || continue
    set -- ${line##*) }
    [[ $3 == "$pg" ]] && t=$((t + ${12} + ${13}))
  done
  echo "$t"
}

# A mark for others_between: "<machine busy ticks> <machine ticks> <our ticks>".
cpu_mark() {
  echo "$(awk '/^cpu / {print $2 + $3 + $4 + $7 + $8 + $9, $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9}' /proc/stat) $(our_ticks)"
}

# Percent of both CPUs that processes other than ours (our_ticks) kept busy between two marks.
others_between() {  # mark mark
  awk -v a="$1" -v b="$2" 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    v = 100 * ((y[1] - x[1]) - (y[3] - x[3])) / (y[2] - x[2]); printf "%.0f", v < 0 ? 0 : v }'
}

# Waits until the CPUs are idle (under 15% busy, one-second samples) or SECONDS_MAX have passed;
# prints the last share seen.
wait_quiet() {  # seconds_max
  local busy deadline=$((SECONDS + $1))
  while busy=$(cpu_busy) && ((busy >= 15 && SECONDS < deadline)); do :; done
  echo "$busy"
}
