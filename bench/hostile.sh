#!/usr/bin/env bash
# Hostile inputs, one at a time, each against a service started fresh on a copy of the demo shop
# (build/seed, PRODUCTS products) with a scan load beside it (wrk, SCAN_CONNS connections, POST
# /articulo/scan with random codes), so the scans' p99 during each input is known:
#   list bodies      64 MiB bodies to the three list routes (updateUnitPriceShenHeBatch,
#                    batchUpdateStockAndSubTotal, insertExcelData?proType=1): [{},{},…], valid
#                    items, and arrays nested half the body deep. Target: peak RSS < 3 × body +
#                    64 MiB, answer < 64 KiB. insertExcelData refuses more rows than its cap
#                    (kMaxImportRows), so it also gets a body of valid rows up to the cap.
#   slow supplier    import threads + 3 PDF imports from a server sending one byte a second
#                    (bench/gen/trickle_server.py); while they hang, single requests of
#                    updateEntrada, a stock take and a return, each answered within 100 ms. The
#                    imports fail once low_speed_seconds have passed, the queued ones after
#                    their own turn.
#   XLSX bombs       a ~1 MB workbook whose one shared string inflates to 1 GiB, and one whose
#                    sheet inflates to 256 MiB (bench/gen/xlsx_bomb.py): refused within 5 s,
#                    peak RSS < 256 MiB.
#   PDF pages        a delivery note of max_pdf_pages + 1 pages: refused, peak RSS < 256 MiB.
#                    (256 MiB = 3 × max_document_mib + 64, what reading any allowed document
#                    may cost; the idle service holds some 80 MiB of it, nearly all the mapped
#                    shop database the scans have touched.)
#   picture batch    a 20-row CSV order whose page shows 20 pictures of 19 MiB (bench/gen/
#                    heavy_pictures_page.py), 380 MiB against the 256 MiB batch bound: refused,
#                    nothing written to the service's images/ (the peak RSS is recorded: the
#                    batch may hold up to its bound in memory).
# Scans target: p99 ≤ 50 ms during every input. Peak RSS: the service's VmHWM, reset through
# /proc/<pid>/clear_refs after the start and a 2 s scan warm-up; where that is not permitted,
# VmRSS sampled every 50 ms. The documents are served by a local nginx (bench/out/hostile/docs,
# kept between runs). Builds, then holds /tmp/tallyrack-build.lock while measuring. Prints the
# table and appends it to bench/RESULTS.md.
# Usage: bench/hostile.sh [PRODUCTS, default 100000]
#   ONLY=PREFIX[,PREFIX]  run only the cases whose names start so (names: baseline,
#                         list-<price|stock|import>-<empty|valid|nested>, list-import-capped,
#                         slow-supplier, xlsx-shared-string, xlsx-sheet, pdf-pages,
#                         picture-batch); prints the rows, appends nothing
#   REGEN=1               regenerate the bodies and documents
#   SCAN_CONNS=N          connections of the scan load (default 16)
#   QUIET_WAIT=S          seconds to wait for idle CPUs before each case (default 60)
#   KEEP_LOGS=1           keep each case's service log (bench/out/hostile/cases/<case>/logs)
#   HOSTILE_RESULTS=FILE  append to FILE instead of bench/RESULTS.md
#   NO_BUILD=1            measure build/ as it is (while the sources are being changed)
source "$(dirname "$0")/lib.sh"
PRODUCTS=${1:-100000}
SCAN_CONNS=${SCAN_CONNS:-16}
QUIET_WAIT=${QUIET_WAIT:-60}
RESULTS=${HOSTILE_RESULTS:-$RESULTS}
PORT_SVC=18101 PORT_DOCS=18102 PORT_SLOW=18103
PY=/usr/bin/python3  # Debian's python, where python3-pil is installed
GEN=$BENCH_ROOT/bench/gen
WORK=$OUT/hostile
DOCS=$WORK/docs
DATA=$OUT/hostile-data
mkdir -p "$WORK" "$DATA"

# The import limits the service is started with (its defaults, written out so the targets below
# and the service agree).
THREADS=4 LOW_SPEED_BYTES=1024 LOW_SPEED_SECONDS=30 MAX_DOCUMENT_MIB=64 MAX_INFLATED_MIB=64
MAX_PDF_PAGES=1000 MAX_PICTURE_BATCH_MIB=256
BODY_BYTES=$((64 << 20))    # the request body limit
ANSWER_LIMIT=$((64 << 10))  # what an answer to a hostile input may weigh
SCAN_P99_MS=50
SINGLE_MS=100               # a single request beside hanging imports
# A document may be up to max_document_mib; what reading one may cost: 3 × that + 64 MiB.
DOCUMENT_RSS_MIB=$((3 * MAX_DOCUMENT_MIB + 64))
BOMB_SECS=5
SHARED_STRING_MIB=1024 SHEET_MIB=256
PICTURES=20 PICTURE_MIB=19

# --- data and documents ----------------------------------------------------------------------
[[ -n ${NO_BUILD:-} ]] || flock /tmp/tallyrack-build.lock make -C "$BENCH_ROOT" build >/dev/null
built=$(git -C "$BENCH_ROOT" rev-parse --short HEAD)
git -C "$BENCH_ROOT" diff --quiet HEAD -- src || built+=" with uncommitted changes in src/"

BASE_DB=$DATA/shop-$PRODUCTS.db CODES=$DATA/codes-$PRODUCTS.txt
if [[ ! -f $BASE_DB ]]; then
  "$BENCH_ROOT/build/seed" "$BASE_DB" --products "$PRODUCTS" --codes "$CODES" >/dev/null
fi

# generate TARGET COMMAND..: runs COMMAND with TARGET.tmp as its first argument unless TARGET
# exists (or REGEN is set), then moves it into place.
generate() {
  local target=$1
  shift
  [[ -s $target && -z ${REGEN:-} ]] && return 0
  echo "generating $(basename "$target")"
  "$1" "$2" "$target.tmp" "${@:3}" >/dev/null
  mv "$target.tmp" "$target"
}
BODIES=$DATA/bodies-$PRODUCTS
mkdir -p "$BODIES" "$DOCS/storage" "$DOCS/sol" "$DOCS/yiwu-hostile"
for kind in empty nested; do
  generate "$BODIES/$kind.json" "$PY" "$GEN/list_body.py" "$kind" --bytes "$BODY_BYTES"
done
for kind in price stock import; do
  generate "$BODIES/$kind.json" "$PY" "$GEN/list_body.py" "$kind" --bytes "$BODY_BYTES" --db "$BASE_DB"
done
# insertExcelData takes at most this many rows (a 64 MiB list of valid rows holds more): one more
# body, of valid rows up to that cap, goes the whole way through the commit.
IMPORT_ROW_CAP=$(sed -n "s/.*kMaxImportRows = \([0-9']*\);.*/\1/p" "$BENCH_ROOT/src/controllers/imports/scan_controller.cpp" | tr -d "'")
# A moved constant must not quietly drop the case.
[[ -n $IMPORT_ROW_CAP ]] || { echo "kMaxImportRows not found in scan_controller.cpp" >&2; exit 1; }
if [[ -n $IMPORT_ROW_CAP ]]; then
  generate "$BODIES/import-$IMPORT_ROW_CAP.json" "$PY" "$GEN/list_body.py" import --bytes "$BODY_BYTES" \
    --items "$IMPORT_ROW_CAP" --db "$BASE_DB"
fi
generate_xlsx() { generate "$DOCS/storage/bomb-$1.xlsx" "$PY" "$GEN/xlsx_bomb.py" "$1" "$2"; }
generate_xlsx shared-string "$SHARED_STRING_MIB"
generate_xlsx sheet "$SHEET_MIB"
PDF_PAGES=$((MAX_PDF_PAGES + 1))
generate "$DOCS/sol/albaran-${PDF_PAGES}p.pdf" "$PY" "$GEN/pdf_delivery_note.py" "$PDF_PAGES"
generate "$DOCS/yiwu-hostile/order-$PICTURES.csv" "$PY" "$GEN/csv_order.py" "$PICTURES"
if [[ ! -s $DOCS/yiwu-hostile/order-page.html || -n ${REGEN:-} ]]; then
  echo "generating the order page and its $PICTURES pictures of $PICTURE_MIB MiB"
  rm -rf "$DOCS/yiwu-hostile/pics"
  "$PY" "$GEN/heavy_pictures_page.py" "$DOCS/yiwu-hostile" /yiwu-hostile "$PICTURES" "$PICTURE_MIB" >/dev/null
fi

# What the single requests beside the slow imports name: a purchase line, a product's code and
# barcode, all of the seeded shop.
read -r LINE_ID USERCODE BARCODE < <("$PY" - "$BASE_DB" <<'PY'
import sqlite3, sys
con = sqlite3.connect(sys.argv[1])
line = con.execute("SELECT MIN(ID) FROM [Purchase Details]").fetchone()[0]
code, bar = con.execute("SELECT UserCode, BarCode FROM Products ORDER BY ProductID LIMIT 1").fetchone()
print(line, code, bar)
PY
)

# --- measuring -------------------------------------------------------------------------------
hold_build_lock

DOCS_BASE=http://127.0.0.1:$PORT_DOCS
SLOW_BASE=http://127.0.0.1:$PORT_SLOW
SVC=http://127.0.0.1:$PORT_SVC
CONFIG='{"database":{"host":"localhost","port":1433,"username":"sa","database":"shop.db",
 "driver":"sqlite","max_idle_conns":10,"max_open_conns":100},
 "server":{"port":'"$PORT_SVC"',"host":"127.0.0.1","mode":"release","max_connections_per_client":65536},
 "file":{"upload_path":"./static/img/"},"log":{"file":"./logs/service.log"},
 "import":{"spreadsheet_storage_base":"'"$DOCS_BASE/storage"'","spreadsheet_marker":"'"$DOCS_BASE/vega/"'",
  "pdf_marker":"/sol/","csv_marker":"yiwu-hostile","threads":'"$THREADS"',
  "connect_timeout_seconds":15,"low_speed_bytes":'"$LOW_SPEED_BYTES"',"low_speed_seconds":'"$LOW_SPEED_SECONDS"',
  "max_document_mib":'"$MAX_DOCUMENT_MIB"',"max_inflated_mib":'"$MAX_INFLATED_MIB"',
  "max_pdf_pages":'"$MAX_PDF_PAGES"',"max_picture_batch_mib":'"$MAX_PICTURE_BATCH_MIB"'}}'
LUA=$FLOOR_DIR/post_usercode.lua
SCAN_URL=$SVC/articulo/scan

SERVICE_PID="" WRK_BG_PID="" TRICKLE_PID="" RSS_SAMPLER_PID=""
cleanup() {
  [[ -n $WRK_BG_PID ]] && kill "$WRK_BG_PID" 2>/dev/null
  [[ -n $RSS_SAMPLER_PID ]] && kill "$RSS_SAMPLER_PID" 2>/dev/null
  [[ -n $TRICKLE_PID ]] && kill "$TRICKLE_PID" 2>/dev/null
  [[ -n $SERVICE_PID ]] && stop_service
  stop_nginx docs
}
trap cleanup EXIT
start_static_nginx docs "$PORT_DOCS" "$DOCS"
rm -f "$WORK/trickle.log"
"$PY" "$GEN/trickle_server.py" "$PORT_SLOW" --log "$WORK/trickle.log" 9>&- &
TRICKLE_PID=$!
wait_port "$PORT_SLOW"

# "81.2 (anonymous 3.5)": VmRSS and the RssAnon within it in MiB (the rest is mostly the mapped shop).
rss_parts() { awk '/^VmRSS/ {r = $2} /^RssAnon/ {a = $2} END {printf "%.1f (anonymous %.1f)", r / 1024, a / 1024}' "/proc/$1/status"; }
mib() { awk -v b="$1" 'BEGIN {printf "%.1f", b / 1048576}'; }
# 0.123 -> "123 ms", 31.4 -> "31.40 s"
duration() { awk -v s="$1" 'BEGIN {if (s < 1) printf "%.0f ms", s * 1000; else printf "%.2f s", s}'; }
below() { awk -v a="$1" -v b="$2" 'BEGIN {exit !(a < b)}'; }
verdict() { (($1)) && echo met || echo MISSED; }

# Waits until the CPUs are idle (under 15% busy) or QUIET_WAIT seconds have passed.
wait_quiet() {
  local busy deadline=$((SECONDS + QUIET_WAIT))
  while busy=$(cpu_busy) && ((busy >= 15 && SECONDS < deadline)); do :; done
  ((busy < 15)) || echo "warning: CPUs $busy% busy before $CASE" >&2
}

# Service for one case: a fresh folder with a copy of the shop, scans warmed up for 2 s, the RSS
# high-water mark reset, then the scan load started for the case.
case_start() {  # name
  CASE=$1 CASE_DIR=$WORK/cases/$1
  wait_quiet
  rm -rf "$CASE_DIR" && mkdir -p "$CASE_DIR"
  cp "$BASE_DB" "$CASE_DIR/shop.db"
  start_service "$CASE_DIR" "$PORT_SVC" "$CONFIG"
  start_wrk_bg "$CASE_DIR/warm-up.txt" -c"$SCAN_CONNS" -s "$LUA" "$SCAN_URL" -- "$CODES"
  sleep 2
  stop_wrk_bg > /dev/null
  IDLE_RSS=$(rss_parts "$SERVICE_PID")
  if reset_peak_rss "$SERVICE_PID"; then
    RSS_HOW="VmHWM reset through clear_refs"
  else
    RSS_HOW="VmRSS sampled every 50 ms (clear_refs not permitted)"
  fi
  start_rss_sampler "$SERVICE_PID" "$CASE_DIR/rss.peak"
  start_wrk_bg "$CASE_DIR/scans.txt" -c"$SCAN_CONNS" --timeout 10s -s "$LUA" "$SCAN_URL" -- "$CODES"
  CPU_START=$(cpu_ticks)
  sleep 0.3
}

# "<machine busy> <machine total> <service> <wrk>" in clock ticks (all CPUs), for OTHERS_PCT.
cpu_ticks() {
  local p t=()
  for p in "$SERVICE_PID" "$WRK_BG_PID"; do
    t+=("$(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0)")
  done
  awk -v s="${t[0]}" -v w="${t[1]}" '/^cpu / {print $2 + $3 + $4 + $7 + $8 + $9, $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9, s, w}' /proc/stat
}

# Ends a case: the scans' figures (SCANS_CELL), the peak RSS (PEAK), whether the service
# survived (DIED empty or its exit status), RSS after the input, the import failure's cause
# from the log (CAUSE); stops the service.
case_finish() {
  # The share of both CPUs that processes other than the service and wrk took during the case.
  OTHERS_PCT=$(awk -v a="$CPU_START" -v b="$(cpu_ticks)" 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    v = 100 * ((y[1] - x[1]) - (y[3] - x[3]) - (y[4] - x[4])) / (y[2] - x[2]); printf "%.0f", v < 0 ? 0 : v }')
  ((OTHERS_PCT <= OTHERS_MAX)) || OTHERS_MAX=$OTHERS_PCT
  stop_wrk_bg > "$CASE_DIR/scans.sum" || echo "0 0 0 0 -1" > "$CASE_DIR/scans.sum"
  WRK_BG_PID=""
  local n rps p50 p99 err status=0
  read -r n rps p50 p99 err < "$CASE_DIR/scans.sum"
  local p99_ms
  p99_ms=$(awk -v u="$p99" 'BEGIN {printf "%.1f", u / 1000}')
  local ok=1
  awk -v a="$p99_ms" -v b="$SCAN_P99_MS" 'BEGIN {exit !(a <= b)}' || ok=0
  SCANS_CELL="$p99_ms $(verdict $ok)"
  ((err == 0)) || SCANS_CELL+=" ($err errors)"
  SCANS_NOTE="$n scans ($rps/s), p50 $(awk -v u="$p50" 'BEGIN {printf "%.1f", u / 1000}') ms"
  DIED=""
  local sampled
  sampled=$(stop_rss_sampler)
  RSS_SAMPLER_PID=""
  PEAK_ANON=${sampled#* }
  if [[ $RSS_HOW == VmHWM* ]] && kill -0 "$SERVICE_PID" 2>/dev/null; then
    PEAK=$(peak_rss_mb "$SERVICE_PID")
  else
    PEAK=${sampled% *}
  fi
  if kill -0 "$SERVICE_PID" 2>/dev/null; then
    AFTER_RSS=$(rss_parts "$SERVICE_PID")
    stop_service
  else
    wait "$SERVICE_PID" 2>/dev/null || status=$?
    DIED="exit status $status"
    ((status > 128)) && DIED="killed by signal $((status - 128))"
    AFTER_RSS="-"
  fi
  SERVICE_PID=""
  local log=$CASE_DIR/logs/service.log
  CAUSE=$(grep -a -m1 '错误: 解析异常: ' "$log" 2>/dev/null | sed 's/.*错误: 解析异常: //' | cut -c1-300 || true)
  [[ -n ${KEEP_LOGS:-} ]] || rm -f "$log" "$CASE_DIR"/shop.db*
}

# The HTTP status and, when the answer is a JSON envelope, its code and message: "200 {500 解析异常}".
answer_cell() {  # http_code file
  [[ $1 == 000 ]] && { echo "no answer"; return; }
  local inner
  inner=$(head -c 4096 "$2" 2>/dev/null | "$PY" -c '
import re, sys
t = sys.stdin.buffer.read().decode("utf-8", "replace")
c = re.search(r"\"code\":\s*\"?(\d+)", t)
m = re.search(r"\"message\":\s*\"((?:[^\"\\]|\\.)*)", t)
words = [c.group(1)] if c else []
if m:
    text = m.group(1)
    words.append(text if len(text) <= 60 else text[:60] + "…")
if words:
    print("{" + " ".join(words) + "}")' || true)
  echo "$1${inner:+ $inner}"
}

# One request with curl; sets HTTP, BYTES, SECS; the answer goes to ANSWER.
request() {  # curl arguments..
  ANSWER=$CASE_DIR/answer
  curl -s -o "$ANSWER" -w '%{http_code} %{size_download} %{time_total}\n' --max-time 1800 "$@" \
    > "$CASE_DIR/curl.out" 9>&- || true
  read -r HTTP BYTES SECS < "$CASE_DIR/curl.out"
}
post_json() { request -H 'Content-Type: application/json' -H 'Expect:' "$@"; }
import_url() {  # document address [page address]
  local u
  u="$SVC/scan/getExcelData?url=$(twice_encoded "$1")"
  [[ -n ${2:-} ]] && u+="&scanUrl=$(twice_encoded "$2")&isSaveImage=true"
  echo "$u"
}

ROWS=() NOTES=() OTHERS_MAX=0
# row CASE ROUTE STATUS BYTES TIME PEAK TARGET VERDICT: one line of the table (the scans' cell
# of the current case added), printed at once.
row() {
  local line="| $1 | $2 | $3 | $4 | $5 | $6 | $7 | $8 | $SCANS_CELL |"
  ROWS+=("$line")
  echo "$line"
}
note() { NOTES+=("$1"); }
died_note() { [[ -z $DIED ]] || note "$CASE: the service died during the case ($DIED)."; }
rss_note() { echo "RSS MiB idle $IDLE_RSS, peak $PEAK (anonymous $PEAK_ANON, sampled), after $AFTER_RSS; $SCANS_NOTE; others $OTHERS_PCT%"; }

# --- cases -----------------------------------------------------------------------------------
declare -A LIST_ROUTE=([price]=/purchaseDetails/updateUnitPriceShenHeBatch
  [stock]=/purchaseDetails/batchUpdateStockAndSubTotal [import]='/scan/insertExcelData?proType=1')
# shellcheck disable=SC2016 # backquotes of markdown
declare -A BODY_NAME=([empty]='`[{},{},…]`' [valid]='valid items' [nested]='`[[[…]]]`'
  [capped]="${IMPORT_ROW_CAP:-} valid rows (the route's cap)")

case_baseline() {
  case_start baseline
  sleep 5
  case_finish
  row "no hostile input (5 s of scans alone)" "POST /articulo/scan" - - - "$PEAK" - -
  note "$CASE: $(rss_note)."
}

case_list() {  # route key, body kind (empty|valid|nested|capped)
  local key=$1 kind=$2 file
  case $kind in
    valid) file=$BODIES/$key.json ;;
    capped) file=$BODIES/$key-$IMPORT_ROW_CAP.json ;;
    *) file=$BODIES/$kind.json ;;
  esac
  local size
  size=$(stat -c %s "$file")
  case_start "list-$key-$kind"
  post_json --data-binary @"$file" "$SVC${LIST_ROUTE[$key]}"
  case_finish
  local rss_limit ok=1
  rss_limit=$(awk -v s="$size" 'BEGIN {printf "%.1f", 3 * s / 1048576 + 64}')
  below "$PEAK" "$rss_limit" || ok=0
  ((BYTES < ANSWER_LIMIT)) || ok=0
  [[ -z $DIED ]] || ok=0
  row "${BODY_NAME[$kind]}, $(mib "$size") MiB" "POST ${LIST_ROUTE[$key]}" \
    "$(answer_cell "$HTTP" "$ANSWER")" "$BYTES" "$(duration "$SECS")" "$PEAK" \
    "RSS < $rss_limit, answer < 64 KiB" "$(verdict $ok)"
  note "$CASE: $(rss_note)."
  died_note
}

# Import cases: one document; refused (the envelope's code 500), within the time limit and below
# the RSS limit where they are given.
case_import() {  # name, description, url, RSS limit MiB or "", time limit s or ""
  local name=$1 what=$2 url=$3 rss_limit=$4 secs_limit=$5 ok=1 target
  case_start "$name"
  request "$url"
  case_finish
  local cell
  cell=$(answer_cell "$HTTP" "$ANSWER")
  [[ $cell == "200 {500 解析异常}" ]] || ok=0
  target="refused"
  if [[ -n $rss_limit ]]; then
    below "$PEAK" "$rss_limit" || ok=0
    target+=", RSS < $rss_limit"
  fi
  if [[ -n $secs_limit ]]; then
    below "$SECS" "$secs_limit" || ok=0
    target+=", ≤ $secs_limit s"
  fi
  if [[ $name == picture-batch ]]; then
    local files
    files=$(find "$CASE_DIR/images" -type f 2>/dev/null | wc -l)
    ((files == 0)) || ok=0
    target+=", images/ empty ($files files)"
  fi
  [[ -z $DIED ]] || ok=0
  row "$what" "GET /scan/getExcelData" "$cell" "$BYTES" "$(duration "$SECS")" "$PEAK" "$target" \
    "$(verdict $ok)"
  note "$CASE: cause in the log: ${CAUSE:-none}; $(rss_note)."
  died_note
}

case_xlsx() {  # shared-string|sheet
  local file=$DOCS/storage/bomb-$1.xlsx what
  if [[ $1 == shared-string ]]; then
    what="XLSX bomb: one shared string of $SHARED_STRING_MIB MiB"
  else
    what="XLSX bomb: sheet of $SHEET_MIB MiB"
  fi
  case_import "xlsx-$1" "$what ($(mib "$(stat -c %s "$file")") MiB file)" \
    "$(import_url "$DOCS_BASE/vega/pedido?file=bomb-$1")" "$DOCUMENT_RSS_MIB" "$BOMB_SECS"
}

case_pdf_pages() {
  local file=$DOCS/sol/albaran-${PDF_PAGES}p.pdf
  local size
  size=$(stat -c %s "$file")
  case_import pdf-pages "PDF of $PDF_PAGES pages ($(mib "$size") MiB; limit $MAX_PDF_PAGES)" \
    "$(import_url "$DOCS_BASE/sol/albaran-${PDF_PAGES}p.pdf")" "$DOCUMENT_RSS_MIB" ""
}

case_picture_batch() {
  local total
  total=$(cat "$DOCS"/yiwu-hostile/pics/* | wc -c)
  case_import picture-batch \
    "CSV order with $PICTURES pictures of $PICTURE_MIB MiB ($(mib "$total") MiB, bound $MAX_PICTURE_BATCH_MIB)" \
    "$(import_url "$DOCS_BASE/yiwu-hostile/order-$PICTURES.csv" "$DOCS_BASE/yiwu-hostile/order-page.html")" \
    "" ""
}

# Single requests beside the hanging imports, by kind: route and body.
declare -A SINGLE_ROUTE=([updateEntrada]=/purchaseDetails/updateEntrada
  [stock-take]=/inventory/updateProductAndInsertPurchase [return]=/returnGoods/submitReturnGoods)
declare -A SINGLE_BODY=([updateEntrada]='{"id":"'"$LINE_ID"'","entrada":"1"}'
  [stock-take]='{"productId":"'"$USERCODE"'","unitsInStock":"5"}'
  [return]='{"empresaId":"7","articuloList":[{"amount":-1,"precio":2,"type":1,"value":"'"$BARCODE"'"}]}')
SINGLE_KINDS=(updateEntrada stock-take return)

# single_round PHASE: one request of each single kind; adds its seconds to SECS_<PHASE>[kind];
# beside the hanging imports (PHASE "hanging") also keeps the answer and the slowest time.
single_round() {  # before|hanging
  local kind
  for kind in "${SINGLE_KINDS[@]}"; do
    post_json --data-raw "${SINGLE_BODY[$kind]}" "$SVC${SINGLE_ROUTE[$kind]}"
    if [[ $1 == before ]]; then
      SECS_BEFORE[$kind]+="$SECS "
      continue
    fi
    SECS_HANGING[$kind]+="$SECS "
    CELLS[$kind]=$(answer_cell "$HTTP" "$ANSWER") SIZES[$kind]=$BYTES
    if [[ -z ${WORST[$kind]:-} ]] || below "${WORST[$kind]}" "$SECS"; then WORST[$kind]=$SECS; fi
  done
}

# "median 12 ms, max 131 ms of 13" for a list of seconds.
spread() {
  # shellcheck disable=SC2086 # a blank-separated list of numbers
  printf '%s\n' $1 | sort -g | awk '{a[NR] = $1} END {
    m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
    printf "median %.0f ms, max %.0f ms of %d", m * 1000, a[NR] * 1000, NR}'
}

# every STEP seconds from FIRST to LAST, counted from T0 (an EPOCHREALTIME): single_round PHASE.
rounds() {  # t0 first last step phase
  local t
  for ((t = $2; t <= $3; t += $4)); do
    while awk -v a="$1" -v b="$EPOCHREALTIME" -v r="$t" 'BEGIN {exit !(b - a < r)}'; do sleep 0.05; done
    single_round "$5"
  done
}

case_slow_supplier() {
  local n=$((THREADS + 3)) i urls=() pids=()
  declare -gA SECS_BEFORE=() SECS_HANGING=() WORST=() CELLS=() SIZES=()
  for ((i = 1; i <= n; i++)); do urls+=("$(import_url "$SLOW_BASE/sol/albaran-lento-$i.pdf")"); done
  case_start slow-supplier
  # Single requests every 2 s for 10 s before the imports, then every 2 s while the first batch
  # hangs (from 2 s after its last import reached the supplier to 26 s).
  rounds "$EPOCHREALTIME" 0 8 2 before
  : > "$WORK/trickle.log"
  for ((i = 1; i <= n; i++)); do
    curl -s -o "$CASE_DIR/slow-$i.json" -w '%{http_code} %{size_download} %{time_total}\n' \
      --max-time 600 "${urls[i - 1]}" > "$CASE_DIR/slow-$i.out" 9>&- &
    pids+=($!)
  done
  # The rounds count from the moment the first batch hangs at the supplier.
  local first=$((n < THREADS ? n : THREADS)) waited=0
  while (($(grep -c ' open ' "$WORK/trickle.log" || true) < first && waited < 200)); do
    sleep 0.05
    waited=$((waited + 1))
  done
  rounds "$EPOCHREALTIME" 2 26 2 hanging
  local connected
  connected=$(grep -c ' open ' "$WORK/trickle.log" || true)
  for i in "${pids[@]}"; do wait "$i" || true; done
  case_finish

  # The imports: their answers and times, in the order they were started.
  local answers=() secs=() biggest=0 all_refused=1 code size s
  for ((i = 1; i <= n; i++)); do
    read -r code size s < "$CASE_DIR/slow-$i.out"
    answers+=("$(answer_cell "$code" "$CASE_DIR/slow-$i.json")")
    secs+=("$s")
    ((size > biggest)) && biggest=$size
    [[ ${answers[-1]} == "200 {500 解析异常}" ]] || all_refused=0
  done
  local summary sorted slowest limit ok=1
  summary=$(printf '%s\n' "${answers[@]}" | sort | uniq -c | awk '{c = $1; $1 = ""; printf "%s%s × %d", (NR > 1 ? "; " : ""), substr($0, 2), c}')
  sorted=$(printf '%s\n' "${secs[@]}" | sort -g | awk '{printf "%s%.1f", (NR > 1 ? ", " : ""), $1}')
  slowest=$(printf '%s\n' "${secs[@]}" | sort -g | tail -n 1)
  # Each batch of THREADS imports hangs for LOW_SPEED_SECONDS (plus a few seconds of slack).
  local batches=$(((n + THREADS - 1) / THREADS))
  limit=$((batches * (LOW_SPEED_SECONDS + 5)))
  ((all_refused)) || ok=0
  below "$slowest" "$limit" || ok=0
  [[ -z $DIED ]] || ok=0
  row "slow supplier: $n PDF imports at 1 byte/s ($THREADS import threads)" "GET /scan/getExcelData" \
    "$summary" "$biggest" "$sorted s" "$PEAK" "all refused, each batch of $THREADS after ~${LOW_SPEED_SECONDS} s (all within $limit s)" \
    "$(verdict $ok)"
  local kind
  for kind in "${SINGLE_KINDS[@]}"; do
    ok=1
    below "${WORST[$kind]}" "$(awk -v m="$SINGLE_MS" 'BEGIN {print m / 1000 + 0.0000001}')" || ok=0
    [[ ${CELLS[$kind]} == 200* ]] || ok=0
    row "$kind beside the hanging imports (slowest of $(wc -w <<<"${SECS_HANGING[$kind]}"))" "POST ${SINGLE_ROUTE[$kind]}" "${CELLS[$kind]}" \
      "${SIZES[$kind]}" "$(duration "${WORST[$kind]}")" "$PEAK" "≤ $SINGLE_MS ms" "$(verdict $ok)"
  done
  local serverside
  serverside=$(awk '/ closed / {sub(/^.* after /, ""); sub(/ s,.*/, ""); printf "%s%s", (n++ ? ", " : ""), $0}' "$WORK/trickle.log")
  note "$CASE: $connected of $n imports reached the supplier while the single requests ran (the rest waited for an import thread); the supplier saw its connections closed after $serverside s; single requests (a new connection each) every 2 s for 10 s before the imports, and every 2 s while the first $first hung: $(for k in "${SINGLE_KINDS[@]}"; do printf '%s before %s, hanging %s; ' "$k" "$(spread "${SECS_BEFORE[$k]}")" "$(spread "${SECS_HANGING[$k]}")"; done)cause in the log: ${CAUSE:-none}; $(rss_note)."
  died_note
}

# --- run -------------------------------------------------------------------------------------
CASES=(baseline)
for key in price stock import; do
  for kind in empty valid nested; do CASES+=("list-$key-$kind"); done
done
[[ -z $IMPORT_ROW_CAP ]] || CASES+=(list-import-capped)
CASES+=(slow-supplier xlsx-shared-string xlsx-sheet pdf-pages picture-batch)
wanted() {
  [[ -z ${ONLY:-} ]] && return 0
  local p ps
  IFS=, read -r -a ps <<<"$ONLY"
  for p in "${ps[@]}"; do [[ $1 == "$p"* ]] && return 0; done
  return 1
}

HEADER="| case | route | status | answer bytes | time | peak RSS MiB | target | met/MISSED | scans p99 during (ms, target ≤ $SCAN_P99_MS) |"
echo "$HEADER"
for name in "${CASES[@]}"; do
  wanted "$name" || continue
  case $name in
    baseline) case_baseline ;;
    list-*) IFS=- read -r _ key kind <<<"$name"; case_list "$key" "$kind" ;;
    slow-supplier) case_slow_supplier ;;
    xlsx-*) case_xlsx "${name#xlsx-}" ;;
    pdf-pages) case_pdf_pages ;;
    picture-batch) case_picture_batch ;;
  esac
done
echo
printf -- '- %s\n' "${NOTES[@]}"
[[ -n ${ONLY:-} ]] && exit 0

machine="$(nproc) cores $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(awk '/MemTotal/ {printf "%.0f", $2 / 1048576}' /proc/meminfo) GiB"
{
  echo
  echo "## hostile $(date -u '+%Y-%m-%d %H:%M') UTC ($machine; $PRODUCTS products, scans at $SCAN_CONNS connections, others ≤ $OTHERS_MAX%; service built from $built, \`bench/hostile.sh\`)"
  echo
  echo "Each case on a service started fresh on a copy of the shop, with wrk sending POST /articulo/scan (random codes, $SCAN_CONNS connections, one thread) from 0.3 s before the input until its answer. Peak RSS: $RSS_HOW, after the start and a 2 s scan warm-up ('anonymous' in the notes is the highest RssAnon sampled every 50 ms, the service's own memory; the rest is mostly the program's mapped libraries). Import limits: threads $THREADS, low_speed $LOW_SPEED_BYTES B/s for $LOW_SPEED_SECONDS s, document $MAX_DOCUMENT_MIB MiB, inflated $MAX_INFLATED_MIB MiB, $MAX_PDF_PAGES PDF pages, picture batch $MAX_PICTURE_BATCH_MIB MiB. Status: HTTP status {the envelope's code and message}. others: the share of both CPUs that processes other than the service and wrk took during a case (the figures compare only when it is near 0)."
  echo
  echo "$HEADER"
  echo "|---|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${ROWS[@]}"
  echo
  printf -- '- %s\n' "${NOTES[@]}"
} >> "$RESULTS"
