#!/usr/bin/env bash
# Import benchmark: GET /scan/getExcelData on large supplier documents served by a local nginx,
# against the usual tools for the same work, measured in the same run:
#   xlsx      10,000-row invoice workbook      vs python3 openpyxl (read-only, every row)
#   pdf       200-page delivery note           vs pdftotext
#   csv       200,000-row GBK order (~45 MB)   vs iconv -f GBK -t UTF-8
#   pictures  200 article pictures (800x800 PNG/GIF/JPEG) saved as JPEG q90 through the CSV route
#             with isSaveImage=true, minus the same 200-row CSV without pictures, per picture
#             vs vipsthumbnail on the 200 files in one batch (and Pillow in one python process)
# Our time is the wall time of the request (curl); each kind runs one checked warm-up, then RUNS
# rounds that time ours and its peers one after the other, so a passing load hits both; medians
# are reported. In the timed rounds curl writes the answer to /dev/null, as the peers write theirs. The service is restarted for each kind, so its peak RSS (VmHWM, after the warm-up
# and RUNS requests) belongs to that kind alone. Before each kind the script waits (up to
# QUIET_WAIT seconds) for the other processes to leave the CPUs idle, and it holds
# /tmp/tallyrack-build.lock while measuring, so no build runs beside it. Prints a table and
# appends it to bench/RESULTS.md.
# Usage: bench/import.sh [RUNS, default 5]
#   REGEN=1          regenerate the documents in bench/out/import/docs (kept between runs)
#   QUIET_WAIT=S     seconds to wait for an idle machine before each kind (default 120)
#   ONLY=KIND[,KIND] measure only these kinds and print their rows (nothing is appended to
#                    RESULTS.md: a quick look while working on one parser)
#   PROFILE=KIND     also record one request of KIND with `perf record -g` and write the top of
#                    the flat profile to bench/out/import/perf-KIND.txt
source "$(dirname "$0")/lib.sh"
export LC_ALL=C
RUNS=${1:-5}
QUIET_WAIT=${QUIET_WAIT:-120}
PY=/usr/bin/python3  # Debian's python, where python3-openpyxl and python3-pil are installed
PORT_DOCS=18093 PORT_SVC=18094
WORK=$OUT/import
DOCS=$WORK/docs
GEN=$BENCH_ROOT/bench/gen
SVC_DIR=$WORK/service
SERVICE_PID=""
mkdir -p "$WORK"

# --- documents -----------------------------------------------------------------------------
# generate TARGET GENERATOR [ARGS..]: runs GENERATOR TARGET.tmp ARGS.. unless TARGET exists.
generate() {
  local target=$1 gen=$2
  shift 2
  [[ -s $target && -z ${REGEN:-} ]] && return 0
  echo "generating $(basename "$target")"
  "$PY" "$GEN/$gen" "$target.tmp" "$@" >/dev/null
  mv "$target.tmp" "$target"
}
mkdir -p "$DOCS/storage" "$DOCS/sol" "$DOCS/yiwu-bench"
XLSX=$DOCS/storage/invoice-10k.xlsx PDF=$DOCS/sol/albaran-200p.pdf
CSV=$DOCS/yiwu-bench/order-200k.csv CSV200=$DOCS/yiwu-bench/order-200.csv
generate "$XLSX" xlsx_invoice.py 10000
generate "$PDF" pdf_delivery_note.py 200
generate "$CSV" csv_order.py 200000
generate "$CSV200" csv_order.py 200
if [[ ! -s $DOCS/yiwu-bench/order-page.html || -n ${REGEN:-} ]]; then
  echo "generating the order page and its 200 pictures"
  rm -rf "$DOCS/yiwu-bench/pics"
  "$PY" "$GEN/pictures_page.py" "$DOCS/yiwu-bench" /yiwu-bench 200
fi
PICS=("$DOCS"/yiwu-bench/pics/*)
((${#PICS[@]} == 200)) || { echo "expected 200 pictures, found ${#PICS[@]}" >&2; exit 1; }

# Build, then keep the build lock while measuring: on two cores a build running beside the
# benchmark would decide the numbers.
flock /tmp/tallyrack-build.lock make -C "$BENCH_ROOT" build >/dev/null
hold_build_lock

# --- helpers -------------------------------------------------------------------------------
mb() { awk -v b="$1" 'BEGIN {printf "%.1f", b / 1048576}'; }
ms() { awk -v s="$1" 'BEGIN {printf "%.1f", s * 1000}'; }
div() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# wait_quiet KIND: waits until the CPUs are idle (under 15% busy) or QUIET_WAIT has passed.
wait_quiet() {
  local busy deadline=$((SECONDS + QUIET_WAIT))
  while busy=$(cpu_busy) && ((busy >= 15 && SECONDS < deadline)); do :; done
  ((busy < 15)) || echo "warning: CPUs $busy% busy before measuring $1" >&2
}

# cpu_now: sets CPU_NOW to "<capacity> <busy> <ours>" in CPU seconds: the machine's capacity and busy time so far
# (all CPUs), and the part of it spent by this benchmark (the service, the documents' nginx, this
# script and everything it ran). Two readings give the share that other processes took meanwhile.
# Not to be called in $(..): `times` must run in this shell.
cpu_now() {
  times > "$WORK/times"  # see children_cpu
  local pids=("$SERVICE_PID" "$(cat "$OUT/nginx-docs/nginx.pid")") workers p ours=0
  mapfile -t workers < <(pgrep -P "${pids[1]}" || true)
  pids+=("${workers[@]}")
  for p in "${pids[@]}"; do
    ours=$(awk -v o="$ours" '{print o + ($14 + $15) / 100}' "/proc/$p/stat" 2>/dev/null || echo "$ours")
  done
  CPU_NOW=$(awk -v o="$ours" -v t="$WORK/times" '
    /^cpu / {cap = ($2 + $3 + $4 + $5 + $6 + $7 + $8) / 100; busy = ($2 + $3 + $4 + $7 + $8) / 100}
    END {
      while ((getline line < t) > 0) {
        n = split(line, f, " ")
        for (i = 1; i <= n; i++) { split(f[i], m, /[ms]/); o += m[1] * 60 + m[2] }
      }
      print cap, busy, o
    }' /proc/stat)
}

# CPU seconds the service has used so far (all its threads).
service_cpu() { awk '{print ($14 + $15) / 100}' "/proc/$SERVICE_PID/stat"; }
declare -A SVC_CPU  # per round

# others_pct BEFORE AFTER: percent of the CPU capacity between two cpu_now readings that other
# processes used.
declare -A OTHERS
others_pct() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    v = 100 * ((y[2] - x[2]) - (y[3] - x[3])) / (y[1] - x[1]); printf "%.0f", v < 0 ? 0 : v }'
}

# children_cpu: sets CHILD_CPU to the CPU seconds of this shell's finished children so far.
children_cpu() {
  times > "$WORK/times"  # a redirection, not a pipe: `times` must run in this shell
  CHILD_CPU=$(awk 'NR == 2 {split($1, u, /[ms]/); split($2, s, /[ms]/); print u[1] * 60 + u[2] + s[1] * 60 + s[2]}' "$WORK/times")
}

# timed CMD..: runs CMD (output discarded), sets SECS to its wall time and CPU_SECS to the CPU
# time it used; exits if it fails.
timed() {
  children_cpu
  local c0=$CHILD_CPU t0=$EPOCHREALTIME t1
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  t1=$EPOCHREALTIME
  children_cpu
  SECS=$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')
  CPU_SECS=$(awk -v a="$c0" -v b="$CHILD_CPU" 'BEGIN {print b - a}')
}

# request KIND URL: one request; sets SECS (total) and FIRST_SECS (to the first answer byte).
request() {
  [[ $1 == pictures ]] && rm -rf "$SVC_DIR/images"
  local code
  curl -s -o "${ANSWER_OUT:-$WORK/answer-$1.json}" -w '%{http_code} %{time_starttransfer} %{time_total}\n' \
    "$2" > "$WORK/curl.out" || true
  read -r code FIRST_SECS SECS < "$WORK/curl.out"
  [[ $code == 200 ]] || { echo "$1: HTTP $code" >&2; exit 1; }
}

# check STEP ROWS [KIND]: the last answer of STEP did the whole job of KIND (import_check.py).
check() {
  "$PY" "$BENCH_ROOT/bench/import_check.py" "${3:-$1}" "$WORK/answer-$1.json" "$2" "$SVC_DIR/images"
}

# profile KIND URL: one more request of KIND under perf, flat profile to perf-KIND.txt.
profile() {
  [[ ${PROFILE:-} == "$1" ]] || return 0
  perf record -q -g -o "$WORK/perf-$1.data" -p "$SERVICE_PID" 2>/dev/null &
  local perf_pid=$!
  sleep 1
  request "$1" "$2"
  kill -INT "$perf_pid"
  wait "$perf_pid" || true
  perf report -i "$WORK/perf-$1.data" --no-children -g none --stdio --sort dso,symbol \
    --percent-limit 0.7 2>/dev/null | grep -v '^#' | grep -v '^$' | sed 's/[ -]*$//' \
    > "$WORK/perf-$1.txt" || true
  echo "profile of one $1 request: $WORK/perf-$1.txt"
}

# route_url ADDRESS [EXTRA_QUERY]: the import route for ADDRESS, percent-encoded twice.
route_url() { echo "http://127.0.0.1:$PORT_SVC/scan/getExcelData?url=$(twice_encoded "$1")${2:-}"; }

BASE=http://127.0.0.1:$PORT_DOCS
CONFIG='{"database":{"host":"localhost","port":1433,"username":"sa","database":"bench.db","driver":"sqlite"},
 "server":{"port":'"$PORT_SVC"',"host":"127.0.0.1","mode":"release","max_connections_per_client":65536},
 "file":{"upload_path":"./static/img/"},"log":{"file":"./logs/service.log"},
 "import":{"spreadsheet_storage_base":"'"$BASE/storage"'","spreadsheet_marker":"'"$BASE/vega/"'",
  "pdf_marker":"'"$BASE/sol/"'","csv_marker":"yiwu-bench"}}'

# fresh_service KIND: the service restarted in an empty folder; records its idle RSS.
declare -A IDLE RSS
fresh_service() {
  [[ -n $SERVICE_PID ]] && stop_service
  rm -rf "$SVC_DIR"
  start_service "$SVC_DIR" "$PORT_SVC" "$CONFIG"
  IDLE[$1]=$(peak_rss_mb "$SERVICE_PID")
}

start_static_nginx docs "$PORT_DOCS" "$DOCS"
trap 'stop_service; stop_nginx docs' EXIT

XLSX_URL=$(route_url "$BASE/vega/pedido?file=invoice-10k&lang=es")
PDF_URL=$(route_url "$BASE/sol/albaran-200p.pdf")
CSV_URL=$(route_url "$BASE/yiwu-bench/order-200k.csv")
CSV200_URL=$(route_url "$BASE/yiwu-bench/order-200.csv")
PICS_URL=$(route_url "$BASE/yiwu-bench/order-200.csv" \
  "&scanUrl=$(twice_encoded "$BASE/yiwu-bench/order-page.html")&isSaveImage=true")

OPENPYXL=('import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
n = sum(1 for _ in wb.worksheets[0].iter_rows(values_only=True))
assert n == 10001, n')
PILLOW=('import os, sys
from PIL import Image
out = sys.argv[1]
for p in sys.argv[2:]:
    name = os.path.splitext(os.path.basename(p))[0] + ".jpg"
    Image.open(p).convert("RGB").save(os.path.join(out, name), "JPEG", quality=90)')
rm -rf "$WORK/vips" "$WORK/pillow" && mkdir -p "$WORK/vips" "$WORK/pillow"

# Each step of a round: a name and the command that times it (sets SECS).
declare -A STEP_CMD=(
  [xlsx]='request xlsx "$XLSX_URL"'
  [py_bare]='timed "$PY" -c pass'
  [openpyxl]='timed "$PY" -c "${OPENPYXL[0]}" "$XLSX"'
  [pdf]='request pdf "$PDF_URL"'
  [pdftotext]='timed pdftotext "$PDF" -'
  [csv]='request csv "$CSV_URL"'
  [iconv]='timed iconv -f GBK -t UTF-8 "$CSV"'
  [csv200]='request csv200 "$CSV200_URL"'
  [pictures]='request pictures "$PICS_URL"'
  [vips]='timed vipsthumbnail -s 800 -o "$WORK/vips/%s.jpg[Q=90]" "${PICS[@]}"'
  [pillow]='timed "$PY" -c "${PILLOW[0]}" "$WORK/pillow" "${PICS[@]}"'
)
# Medians per step: seconds, seconds to the first answer byte, CPU seconds of a peer; answer bytes.
declare -A T FIRST CPU ANSWER

# measure KIND ROWS STEP..: fresh service, a checked warm-up of every step, RUNS rounds of all
# steps, the medians in T[step], the peak RSS, the optional profile.
measure() {
  local kind=$1 rows=$2 step
  shift 2
  local steps=("$@")
  declare -A secs firsts cpus
  wait_quiet "$kind"
  fresh_service "$kind"
  for step in "${steps[@]}"; do
    eval "${STEP_CMD[$step]}"
    case $step in
      csv200) check csv200 200 csv ;;
      "$kind") check "$kind" "$rows"; ANSWER[$kind]=$(stat -c %s "$WORK/answer-$kind.json") ;;
    esac
  done
  cpu_now
  local before=$CPU_NOW svc_before
  svc_before=$(service_cpu)
  for ((i = 0; i < RUNS; i++)); do
    for step in "${steps[@]}"; do
      ANSWER_OUT=/dev/null eval "${STEP_CMD[$step]}"
      secs[$step]+="$SECS " firsts[$step]+="${FIRST_SECS:-0} " cpus[$step]+="${CPU_SECS:-0} "
      FIRST_SECS="" CPU_SECS=""
    done
  done
  SVC_CPU[$kind]=$(awk -v a="$svc_before" -v b="$(service_cpu)" -v n="$RUNS" 'BEGIN {print (b - a) / n}')
  cpu_now
  OTHERS[$kind]=$(others_pct "$before" "$CPU_NOW")
  ((OTHERS[$kind] < 10)) || echo "warning: other processes took ${OTHERS[$kind]}% of the CPUs while $kind was measured" >&2
  for step in "${steps[@]}"; do
    # shellcheck disable=SC2086 # the lists are blank-separated numbers
    T[$step]=$(median ${secs[$step]}) FIRST[$step]=$(median ${firsts[$step]})
    CPU[$step]=$(median ${cpus[$step]})
  done
  RSS[$kind]=$(peak_rss_mb "$SERVICE_PID")
  local url_var=${kind^^}_URL
  [[ $kind == pictures ]] && url_var=PICS_URL
  profile "$kind" "${!url_var}"
}

KINDS=(xlsx pdf csv pictures)
[[ -n ${ONLY:-} ]] && IFS=, read -r -a KINDS <<<"$ONLY"
wanted() { [[ " ${KINDS[*]} " == *" $1 "* ]]; }
wanted xlsx && measure xlsx 10000 xlsx openpyxl py_bare
wanted pdf && measure pdf 5600 pdf pdftotext
wanted csv && measure csv 200000 csv iconv
wanted pictures && measure pictures 200 csv200 pictures vips pillow
stop_service
SERVICE_PID=""
! wanted pictures || (($(ls "$WORK/vips" | wc -l) == 200 && $(ls "$WORK/pillow" | wc -l) == 200)) ||
  { echo "a picture peer did not write 200 files" >&2; exit 1; }

# --- report --------------------------------------------------------------------------------
for k in xlsx openpyxl py_bare pdf pdftotext csv iconv csv200 pictures vips pillow; do
  T[$k]=${T[$k]:-0}  # kinds left out with ONLY
done
PIC_BYTES=$(cat "${PICS[@]}" | wc -c)
declare -A SIZE=([xlsx]=$(stat -c %s "$XLSX") [pdf]=$(stat -c %s "$PDF") [csv]=$(stat -c %s "$CSV")
  [pictures]=$(($(stat -c %s "$CSV200") + PIC_BYTES)))
per_pic() { awk -v a="$1" -v b="${2:-0}" 'BEGIN {print (a - b) / 200}'; }
declare -A OURS=([xlsx]=${T[xlsx]} [pdf]=${T[pdf]} [csv]=${T[csv]}
  [pictures]=$(per_pic "${T[pictures]}" "${T[csv200]}"))
declare -A PEER=([xlsx]=${T[openpyxl]} [pdf]=${T[pdftotext]} [csv]=${T[iconv]}
  [pictures]=$(per_pic "${T[vips]}"))
declare -A PEER_NAME=([xlsx]="openpyxl read-only" [pdf]="pdftotext" [csv]="iconv GBK→UTF-8"
  [pictures]="vipsthumbnail batch, per picture")
declare -A LIMIT=([xlsx]=0.08 [pdf]=1.00 [csv]=2.00 [pictures]=0.60)

verdict() { awk -v r="$1" -v l="$2" 'BEGIN {print (r <= l ? "met" : "MISSED")}'; }
rows=""
printf '\n%-9s %8s %10s  %-34s %10s %7s %8s %7s %9s %9s %7s %6s\n' kind "size MiB" "ours ms" \
  peer "peer ms" ratio floor "" "RSS MiB" "RSS lim" "" "others%"
for k in "${KINDS[@]}"; do
  r=$(div "${OURS[$k]}" "${PEER[$k]}")
  rss_lim=$(awk -v s="${SIZE[$k]}" 'BEGIN {printf "%.1f", 3 * s / 1048576 + 64}')
  rss_ok=$(awk -v a="${RSS[$k]}" -v b="$rss_lim" 'BEGIN {print (a < b ? "met" : "MISSED")}')
  printf '%-9s %8s %10s  %-34s %10s %7s %8s %7s %9s %9s %7s %6s\n' "$k" "$(mb "${SIZE[$k]}")" \
    "$(ms "${OURS[$k]}")" "${PEER_NAME[$k]}" "$(ms "${PEER[$k]}")" "$r" "≤ ${LIMIT[$k]}" \
    "$(verdict "$r" "${LIMIT[$k]}")" "${RSS[$k]}" "$rss_lim" "$rss_ok" "${OTHERS[$k]}"
  rows+="| $k | $(mb "${SIZE[$k]}") | $(ms "${OURS[$k]}") | ${PEER_NAME[$k]} | $(ms "${PEER[$k]}") | $r | ≤ ${LIMIT[$k]} $(verdict "$r" "${LIMIT[$k]}") | ${RSS[$k]} (idle ${IDLE[$k]}) | < $rss_lim $rss_ok | ${OTHERS[$k]} |"$'\n'
done
[[ -n ${ONLY:-} ]] && exit 0
PY_NET=$(awk -v a="${T[openpyxl]}" -v b="${T[py_bare]}" 'BEGIN {print a - b}')
PILLOW_PIC=$(per_pic "${T[pillow]}")
notes="python3 -c pass $(ms "${T[py_bare]}") ms, so openpyxl without interpreter start-up $(ms "$PY_NET") ms (ours/that $(div "${T[xlsx]}" "$PY_NET")).
Pictures: CSV route with pictures $(ms "${T[pictures]}") ms, same 200-row CSV without pictures $(ms "${T[csv200]}") ms; vipsthumbnail batch $(ms "${T[vips]}") ms, Pillow batch $(ms "${T[pillow]}") ms ($(ms "$PILLOW_PIC") ms per picture, ours/Pillow $(div "${OURS[pictures]}" "$PILLOW_PIC")).
Service CPU per round: xlsx $(ms "${SVC_CPU[xlsx]}") ms, pdf $(ms "${SVC_CPU[pdf]}") ms, csv $(ms "${SVC_CPU[csv]}") ms, pictures (with the 200-row CSV alone) $(ms "${SVC_CPU[pictures]}") ms, $(ms "$(per_pic "${SVC_CPU[pictures]}")") ms per picture: the picture step decodes and encodes on both cores. Peers' CPU per run: openpyxl $(ms "${CPU[openpyxl]}") ms, pdftotext $(ms "${CPU[pdftotext]}") ms, iconv $(ms "${CPU[iconv]}") ms, vipsthumbnail $(ms "${CPU[vips]}") ms ($(ms "$(per_pic "${CPU[vips]}")") ms per picture), Pillow $(ms "${CPU[pillow]}") ms.
Answers (JSON MiB; median ms to the answer's first byte, the rest is its transfer): xlsx $(mb "${ANSWER[xlsx]}"), $(ms "${FIRST[xlsx]}"); pdf $(mb "${ANSWER[pdf]}"), $(ms "${FIRST[pdf]}"); csv $(mb "${ANSWER[csv]}"), $(ms "${FIRST[csv]}")."
echo
echo "$notes"

{
  echo
  echo "## import $(date -u '+%Y-%m-%d %H:%M') UTC ($(nproc) cores, medians of $RUNS rounds, \`bench/import.sh $RUNS\`)"
  echo
  echo "Ours: wall time of GET /scan/getExcelData (curl), documents served by a local nginx, timed in rounds alternating with the peers; peak RSS = VmHWM of a service started fresh for that kind, after a warm-up and $RUNS requests. Ratio = ours / peer; floors: XLSX ≥ 12.5x faster than openpyxl, PDF ≤ 1.0x pdftotext, CSV ≤ 2x iconv, pictures ≤ 0.6x vipsthumbnail per picture, RSS < 3 × document + 64 MiB. others% = share of both CPUs that other processes on the machine used while the kind was measured (the figures are only comparable when it is near 0)."
  echo
  echo "| kind | document MiB | ours ms | peer | peer ms | ours/peer | floor | peak RSS MiB | RSS limit MiB | others% |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
  printf '%s' "$rows"
  echo
  echo "$notes" | sed 's/^/- /'
} >> "$RESULTS"
