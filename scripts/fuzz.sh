#!/usr/bin/env bash
# Builds the parsers' fuzz targets (tests/fuzz/*_fuzz.cpp) with clang-16's libFuzzer, ASan and
# UBSan into build-fuzz/, then runs each for a while on its own corpus (build-fuzz/corpus-NAME,
# kept between runs). A crash, leak, hang or undefined behaviour stops that target and leaves its
# input as build-fuzz/crash-* (or leak-*, timeout-*). Not part of `make test`.
#
#   scripts/fuzz.sh [SECONDS per target, default 60] [TARGET ...]
#   targets: xlsx pdf csv html picture (documents), json route form (request input)
set -euo pipefail
cd "$(dirname "$0")/.."
SECS=${1:-60}
shift || true
TARGETS=("$@")
((${#TARGETS[@]})) || TARGETS=(xlsx pdf csv html picture json route form)
OUT=build-fuzz
mkdir -p "$OUT"
CXX=clang++-16
FLAGS=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc)
COMMON=(src/util/*.cpp src/log/*.cpp)

build() {  # name
  local t=$1 bin=$OUT/$1_fuzz
  case $t in
    xlsx) $CXX "${FLAGS[@]}" tests/fuzz/xlsx_fuzz.cpp src/importers/xlsx/*.cpp "${COMMON[@]}" \
            -lzip -lpugixml -lexpat -lfmt -o "$bin" ;;
    csv) $CXX "${FLAGS[@]}" tests/fuzz/csv_fuzz.cpp src/importers/csv/*.cpp "${COMMON[@]}" \
            -lfmt -o "$bin" ;;
    html) $CXX "${FLAGS[@]}" tests/fuzz/html_fuzz.cpp src/importers/html/*.cpp \
            src/importers/csv/*.cpp src/url/query.cpp "${COMMON[@]}" -lgumbo -lboost_url -lfmt -o "$bin" ;;
    picture) $CXX "${FLAGS[@]}" tests/fuzz/picture_fuzz.cpp src/importers/picture/decode_*.cpp \
            "${COMMON[@]}" -lturbojpeg -lpng -lgif -lfmt -o "$bin" ;;
    pdf)
      # qpdf's headers build with clang only as C++17.
      $CXX -std=c++17 -DPOINTERHOLDER_TRANSITION=4 -g -O1 \
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -Isrc \
        -c src/importers/pdf/page_resources.cpp -o "$OUT/page_resources.o"
      $CXX "${FLAGS[@]}" $(pkg-config --cflags poppler-cpp) tests/fuzz/pdf_fuzz.cpp \
        src/importers/pdf/{delivery_note,page_pictures,page_texts,pdf_document,pdf_parse}.cpp \
        "${COMMON[@]}" "$OUT/page_resources.o" $(pkg-config --libs poppler-cpp) -lqpdf -lfmt \
        -o "$bin" ;;
    json) $CXX "${FLAGS[@]}" tests/fuzz/json_fuzz.cpp src/json/*.cpp "${COMMON[@]}" \
            -lfmt -o "$bin" ;;
    route) $CXX "${FLAGS[@]}" tests/fuzz/route_fuzz.cpp src/http/router.cpp src/url/query.cpp \
            src/http/context.cpp src/http/form.cpp "${COMMON[@]}" -lfmt -o "$bin" ;;
    form) $CXX "${FLAGS[@]}" tests/fuzz/form_fuzz.cpp src/http/form.cpp src/url/query.cpp \
            "${COMMON[@]}" -lfmt -o "$bin" ;;
    *) echo "unknown target $t" >&2; exit 2 ;;
  esac
}

for t in "${TARGETS[@]}"; do
  echo "== $t: building"
  build "$t"
  mkdir -p "$OUT/corpus-$t"
  # Seeds kept in the repository start the corpus.
  if [[ -d tests/fuzz/corpus/$t ]]; then cp -n tests/fuzz/corpus/$t/* "$OUT/corpus-$t/" 2>/dev/null || true; fi
  echo "== $t: fuzzing for ${SECS}s"
  "$OUT/${t}_fuzz" -max_total_time="$SECS" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$OUT/" "$OUT/corpus-$t" 2>&1 | grep -E "^#[0-9]+ +DONE|ERROR|SUMMARY|Done" || true
done
