#!/usr/bin/env bash
# `./x publisher`: the publisher alone, in build/publisher: no window, no
# program, no tests and no keys (it has none built in). Installs the packages
# it needs when they are missing. Its path is the one line on stdout.
set -euo pipefail
# shellcheck source=tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

# What the publisher alone needs: a native build and the libraries it links.
PUBLISHER_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libsodium-dev zlib1g-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libarchive-dev ca-certificates
)

install_packages "${PUBLISHER_PACKAGES[@]}"
dir=$ROOT/build/publisher
if [ ! -f "$dir/build.ninja" ]; then
  log "configuring the publisher"
  cmake --preset publisher -S "$ROOT" >/dev/null
fi
log "building zundel-publish"
cmake --build "$dir" -j "$JOBS" --target zundel-publish >&2
echo "$dir/tools/publish/zundel-publish"
