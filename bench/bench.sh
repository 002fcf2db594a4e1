#!/usr/bin/env bash
# `./x bench [OPTIONS]`: the benchmarks (bench/run.py, which takes the options;
# --port and --only are read here too). A release tree of their own with local
# distribution settings, build/bench; the tree they work on is generated once
# into $ZUNDEL_CACHE/bench. perf, when installed, profiles each figure. The
# Windows edition's figures (run under Wine) come from a cross-built tree,
# build/bench-windows, with the same distribution settings: the native tree's
# keys and certificate authority, copied before it is configured, and the
# same port. The port is part of the programs' base URL, so both trees follow
# --port.
set -euo pipefail
# shellcheck source=tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tools/common.sh"

bench_port() { sed -n 's/^ZUNDEL_E2E_PORT:STRING=//p' "$1/CMakeCache.txt" 2>/dev/null; }
bench_windows() {
  local dir=$1 windir=$2 port=$3 f changed=0
  if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || [ ! -f "$ZUNDEL_DEPS_DIR/mingw-curl/lib/libcurl.a" ] \
     || [ ! -f "$ZUNDEL_DEPS_DIR/mingw-sodium/lib/libsodium.a" ]; then
    log "no MinGW toolchain or MinGW libraries (./x setup makes them)"
    return 1
  fi
  # The native tree's signing keys and authority: the cross build reads them
  # when it is configured, and makes its own only where none are.
  for f in launcher.pem runtime.pem ca.pem ca.key localhost.pem localhost.key; do
    cmp -s "$dir/e2e/$f" "$windir/e2e/$f" || changed=1
  done
  if [ $changed = 1 ]; then
    mkdir -p "$windir/e2e"
    cp -a "$dir/e2e/." "$windir/e2e/"
  fi
  if [ $changed = 1 ] || [ ! -f "$windir/build.ninja" ] || [ "$(bench_port "$windir")" != "$port" ]; then
    log "configuring the Windows benchmarks' tree (port $port)"
    cmake --preset bench-windows -S "$ROOT" -DZUNDEL_E2E_PORT="$port" >/dev/null || return 1
  fi
  log "building the Windows benchmarks"
  (cd "$ROOT" && cmake --build --preset bench-windows -j "$JOBS")
}

# The Windows program as an operator builds it (the windows-operator preset:
# release, no tests, the default roots), for the size in figure 5.
bench_operator() {
  local dir=$ROOT/build/windows-operator
  if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || [ ! -f "$ZUNDEL_DEPS_DIR/mingw-curl/lib/libcurl.a" ] \
     || [ ! -f "$ZUNDEL_DEPS_DIR/mingw-sodium/lib/libsodium.a" ]; then
    log "no MinGW toolchain or MinGW libraries (./x setup makes them)"
    return 1
  fi
  if [ ! -f "$dir/build.ninja" ]; then
    log "configuring the operator's build of the Windows program"
    cmake --preset windows-operator -S "$ROOT" >/dev/null || return 1
  fi
  log "building the operator's build of the Windows program"
  (cd "$ROOT" && cmake --build --preset windows-operator -j "$JOBS")
}

dir=$ROOT/build/bench windir=$ROOT/build/bench-windows port=47490 only=all prev=''
for a in "$@"; do
  case $prev in --port) port=$a ;; --only) only=$a ;; esac
  case $a in --port=*) port=${a#--port=} ;; --only=*) only=${a#--only=} ;; esac
  prev=$a
done
if ! command -v perf >/dev/null; then
  log "installing linux-perf for the profiles"
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q --no-install-recommends linux-perf >/dev/null || true
fi
if [ ! -f "$dir/build.ninja" ] || [ "$(bench_port "$dir")" != "$port" ]; then
  log "configuring the benchmarks' tree (port $port)"
  cmake --preset bench -S "$ROOT" -DZUNDEL_E2E_PORT="$port" >/dev/null
fi
log "building the benchmarks"
(cd "$ROOT" && cmake --build --preset bench -j "$JOBS")
# The Windows edition's tree, unless only Linux figures were asked for.
if [ "$only" = all ] || [[ ,$only, == *,w[0-9]* ]]; then
  bench_windows "$dir" "$windir" "$port" || log "no Windows benchmarks' tree: the Wine figures are left out"
fi
# Figure 5's second executable: the Windows program as an operator builds it.
if [ "$only" = all ] || [[ ,$only, == *,5,* ]]; then
  bench_operator || log "no operator's build of the Windows program: figure 5 measures the test build alone"
fi
# bench/run.py's parts import the end-to-end tests' nginx server and Wine
# prefix from tests/support.
PYTHONPATH="$ROOT/tests/support" PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 "$ROOT/bench/run.py" --build "$dir" --windows-build "$windir" "$@"
