#!/usr/bin/env bash
# `./x build [preset...]`: configures each preset named (once, in
# build/PRESET) and builds it; by default linux-debug, windows-release and
# linux-release. `x build` runs setup first when its inputs changed.
set -euo pipefail
# shellcheck source=tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(linux-debug windows-release linux-release)
for p in "${presets[@]}"; do
  configure "$p"
  log "building $p"
  cmake --build "$ROOT/build/$p" -j "$JOBS"
done
