# shellcheck shell=bash
# What the scripts behind ./x share (sourced, not run): their environment,
# logging, Debian packages and source packages, configuring a CMake preset,
# the display and Wine session of the test runs, and runs of the fuzz targets.
#
#   ZUNDEL_CACHE       the cached dependency builds, Debian sources, fuzz corpora
#                      and the Wine prefix (default ~/.cache/zundel); also
#                      ZUNDEL_DEPS_DIR, where CMake looks for them
#   ZUNDEL_WINEPREFIX  the Wine prefix (default $ZUNDEL_CACHE/wine-prefix); also WINEPREFIX
#   ZUNDEL_DISPLAY     the Xvfb display the test runs start when DISPLAY is unset (default 91)
#   JOBS               build and ctest jobs (default 2)

# shellcheck disable=SC2034  # ROOT and JOBS are for the scripts that source this
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export ZUNDEL_CACHE=${ZUNDEL_CACHE:-$HOME/.cache/zundel}
export ZUNDEL_DEPS_DIR=$ZUNDEL_CACHE
export ZUNDEL_WINEPREFIX=${ZUNDEL_WINEPREFIX:-$ZUNDEL_CACHE/wine-prefix}
export WINEPREFIX=$ZUNDEL_WINEPREFIX
export WINEDEBUG=-all
# shellcheck disable=SC2034
JOBS=${JOBS:-2}

log() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# --- Debian packages and source packages -------------------------------------

# missing_packages NAME...: those of the packages named that this machine has
# not installed, one a line.
missing_packages() {
  local p status
  for p in "$@"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = installed ] || echo "$p"
  done
}

# install_packages [--deb-src] NAME...: installs those of the packages named
# that this machine lacks; with --deb-src, adds the deb-src entry first when
# it is not there yet (and then updates the lists even with nothing to install).
install_packages() {
  local missing new_src=0
  if [ "${1:-}" = --deb-src ]; then
    shift
    if ensure_deb_src; then new_src=1; fi
  fi
  missing=$(missing_packages "$@")
  [ -n "$missing" ] || [ $new_src = 1 ] || return 0
  missing=${missing//$'\n'/ }
  log "installing packages: $missing"
  as_root apt-get update -q >/dev/null
  # shellcheck disable=SC2086  # one word per package
  [ -z "$missing" ] || DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q --no-install-recommends $missing >/dev/null
}

SOURCES_FILE=/etc/apt/sources.list.d/zundel-src.sources
# The archive this machine installs binary packages from, read off its own
# apt sources (deb822 or one-line form): source packages come from the same.
archive_uri() {
  local uri
  uri=$(awk '/^Types:/ { deb = ($0 ~ /[[:space:]]deb([[:space:]]|$)/) }
             deb && /^URIs:/ && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  [ -n "$uri" ] || uri=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
                         /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true)
  echo "$uri"
}
# ensure_deb_src: writes the deb-src entry; false when it was there already.
ensure_deb_src() {
  [ -f "$SOURCES_FILE" ] && return 1
  local uri; uri=$(archive_uri)
  [ -n "$uri" ] || { echo "x: no Debian archive in this machine's apt sources" >&2; exit 1; }
  cat > "$SOURCES_FILE" <<SRC
Types: deb-src
URIs: $uri
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  return 0
}

# Fetches and unpacks a Debian source package into $ZUNDEL_CACHE/src/<name>, once per version.
fetch_source() {
  local name=$1 dir=$ZUNDEL_CACHE/src
  mkdir -p "$dir"
  if ls "$dir/$name"_*.dsc >/dev/null 2>&1 && [ -d "$dir/$name" ]; then return 0; fi
  log "fetching Debian source package $name"
  local tmp; tmp=$(mktemp -d "$dir/.fetch-$name.XXXXXX")
  (cd "$tmp" && apt-get source -q "$name" >"$tmp.log" 2>&1) || { tail -20 "$tmp.log"; exit 1; }
  local unpacked; unpacked=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -1)
  rm -rf "${dir:?}/$name"
  mv "$tmp"/*.dsc "$dir"/
  mv "$unpacked" "$dir/$name"
  rm -rf "$tmp" "$tmp.log"
}

# Dear ImGui's sources (Debian's source package imgui) in
# $ZUNDEL_CACHE/src/imgui; apt-get source needs current lists.
fetch_imgui() {
  mkdir -p "$ZUNDEL_CACHE"
  if ! ls "$ZUNDEL_CACHE"/src/imgui_*.dsc >/dev/null 2>&1; then
    as_root apt-get update -q >/dev/null
  fi
  fetch_source imgui
}

# --- builds and test sessions -------------------------------------------------

# configure PRESET: configures build/PRESET once.
configure() {
  local preset=$1
  if [ ! -f "$ROOT/build/$preset/build.ninja" ]; then
    log "configuring $preset"
    cmake --preset "$preset" -S "$ROOT" >/dev/null
  fi
}

XVFB_PID=
start_services() {
  # A display for anything that opens a window, and a persistent wineserver so
  # that every Wine start is cheap.
  if [ -z "${DISPLAY:-}" ]; then
    export DISPLAY=:${ZUNDEL_DISPLAY:-91}
    # -noreset: without it the server resets whenever its last client leaves,
    # and a program that connects during the reset fails to open the display.
    Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
      [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ] && break
      sleep 0.1
    done
  fi
  wineserver -p >/dev/null 2>&1 </dev/null || true
}
stop_services() {
  wineserver -k >/dev/null 2>&1 || true
  [ -z "$XVFB_PID" ] || kill "$XVFB_PID" >/dev/null 2>&1 || true
}

# verdict STATUS: a summary's word for a part's exit status.
verdict() { if [ "$1" = 0 ]; then echo passed; else echo FAILED; fi; }

# --- fuzz targets -------------------------------------------------------------
# Fuzz targets (fuzz/fuzz_NAME.cpp, seeds in fuzz/corpus/NAME), built with
# clang and libFuzzer in build/linux-fuzz. Corpora grown by runs and crash
# inputs stay under $ZUNDEL_CACHE/fuzz, never in the source tree.
fuzz_targets() {
  local f
  for f in "$ROOT"/fuzz/fuzz_*.cpp; do f=${f##*/fuzz_}; echo "${f%.cpp}"; done
}
fuzz_build() {
  configure linux-fuzz
  log "building the fuzz targets"
  cmake --build "$ROOT/build/linux-fuzz" -j "$JOBS" --target zundel_fuzz
}
# fuzz_run NAME CORPUS LOG [libFuzzer options...]: new inputs go to CORPUS, the
# seeds are read as well; a crashing input is kept in $ZUNDEL_CACHE/fuzz/crashes/NAME.
fuzz_run() {
  local name=$1 corpus=$2 logfile=$3; shift 3
  local crashes=$ZUNDEL_CACHE/fuzz/crashes/$name
  mkdir -p "$corpus" "$crashes"
  # Stack traces with function names when a symbolizer is at hand.
  local symbolizer; symbolizer=$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer || true)
  ASAN_SYMBOLIZER_PATH=$symbolizer UBSAN_SYMBOLIZER_PATH=$symbolizer \
  "$ROOT/build/linux-fuzz/fuzz/fuzz_$name" -artifact_prefix="$crashes/" -print_final_stats=1 "$@" \
    "$corpus" "$ROOT/fuzz/corpus/$name" >"$logfile" 2>&1
}
# fuzz_report NAME LOG STATUS: one line per target, and what failed on a crash.
fuzz_report() {
  local executions
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$2" | tail -1)
  if [ "$3" = 0 ]; then
    printf '  %-18s %9s executions, no crash\n' "$1" "${executions:-?}"
  else
    printf '  %-18s %9s executions, CRASH (status %s), input kept: %s\n' "$1" "${executions:-?}" "$3" \
      "$(sed -n 's/.*Test unit written to //p' "$2" | tail -1)"
    grep -E -A4 'fuzz property violated|ERROR: (AddressSanitizer|libFuzzer|UndefinedBehavior)|runtime error' "$2" \
      | head -12 | sed 's/^/      /'
  fi
}
