#!/usr/bin/env bash
# Installs the Debian 12 (bookworm) packages the service, its tests and its benchmarks need.
# Idempotent: when everything is present it returns in a few milliseconds without calling apt.
# When something is missing it refreshes the package lists and installs the whole list, so every
# listed package (and, through the -dev packages' exact-version dependencies, its runtime library)
# ends on the version Debian serves today, security updates included: a new machine whose image
# ships an older patch level then matches a kept one.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config ccache mold make
  libgtest-dev libgmock-dev
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libfmt-dev libcurl4-openssl-dev
  libsqlite3-dev sqlite3 libsystemd-dev
  unixodbc-dev unixodbc tdsodbc freetds-bin
  libpoppler-cpp-dev libqpdf-dev
  libzip-dev libpugixml-dev libexpat1-dev libxlsxwriter-dev
  libgumbo-dev
  libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev libgif-dev
  clang-16 libclang-rt-16-dev
  wrk nginx-light prometheus systemd lintian groff-base
  python3-openpyxl python3-pil python3-yaml python3-jsonschema poppler-utils libvips-tools
)

# One dpkg-query for all packages; anything not reported as installed is missing.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null |
  awk '$NF == "installed" && $(NF-1) == "ok" {print $1}' || true)
missing=()
for p in "${PACKAGES[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]} (and bringing the rest up to date)"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}"
fi

# The SQL Server back end connects with "Driver=FreeTDS"; tdsodbc normally registers it,
# register it by hand when a minimal install skipped that step.
if command -v odbcinst >/dev/null && ! odbcinst -q -d -n FreeTDS >/dev/null 2>&1; then
  if [[ -f /usr/share/tdsodbc/odbcinst.ini ]]; then
    SUDO=""
    [[ $(id -u) -eq 0 ]] || SUDO="sudo"
    $SUDO odbcinst -i -d -f /usr/share/tdsodbc/odbcinst.ini >/dev/null
  fi
fi
