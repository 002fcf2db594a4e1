#!/usr/bin/env bash
# `./x setup`: installs what this Debian 12 machine lacks (idempotent, and
# quick when everything is there): the Debian packages below, a deb-src entry,
# Dear ImGui's Debian sources, the static MinGW libcurl and libsodium built
# from Debian's source packages (cached in $ZUNDEL_CACHE, rebuilt only when
# their inputs change) and the Wine prefix.
#
#   setup.sh                  the whole setup
#   setup.sh --when-changed   only when the package list or the setup scripts
#                             differ from what the last successful setup recorded
#                             (`x build` and `x fuzz`); `x test` runs the whole
#                             setup, since it is what a fresh machine starts with
set -euo pipefail
# shellcheck source=tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

APT_PACKAGES=(
  # toolchains and build tools
  g++ cmake ninja-build pkg-config dpkg-dev git
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  # the fuzz targets: clang with libFuzzer (clang 14 and 16 are too old for
  # libstdc++ 12's std::expected)
  clang-19 libclang-rt-19-dev
  # libraries, native and MinGW
  libsodium-dev zlib1g-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libstb-dev
  libglfw3-dev libgl-dev googletest libz-mingw-w64-dev
  # the publisher's Java home archives (.tar.gz, .zip)
  libarchive-dev
  # building libsodium for MinGW from its Debian source (no generated configure)
  autoconf automake libtool
  # running and checking the Windows edition and windows
  wine wine64 fonts-wine libgl1-mesa-dri xvfb xauth x11-utils imagemagick xclip xdotool
  # test servers, certificates, fonts
  openssl ca-certificates nginx fonts-dejavu-core python3-fonttools
  # the operators' walkthrough publishes Debian's JDK as installed
  openjdk-17-jdk-headless
  # Authenticode signatures (x sign and its test)
  osslsigncode
)

# What setup depends on: the package list and the scripts that build and
# prepare the cached dependencies.
setup_inputs() {
  { printf '%s\n' "${APT_PACKAGES[@]}"; cat "$ROOT"/tools/setup/*.sh; } | sha256sum | cut -d' ' -f1
}
SETUP_STAMP=$ZUNDEL_CACHE/setup.done

setup() {
  install_packages --deb-src "${APT_PACKAGES[@]}"
  # Dear ImGui's sources; curl's are fetched by its own build script below.
  fetch_imgui
  bash "$ROOT/tools/setup/build-curl-mingw.sh" "$ZUNDEL_CACHE"
  bash "$ROOT/tools/setup/build-sodium-mingw.sh" "$ZUNDEL_CACHE"
  bash "$ROOT/tools/setup/wine-prefix.sh" "$ZUNDEL_CACHE"
  setup_inputs > "$SETUP_STAMP"
}

if [ "${1:-}" = --when-changed ] && [ -f "$SETUP_STAMP" ] && [ "$(cat "$SETUP_STAMP")" = "$(setup_inputs)" ]; then
  exit 0
fi
setup
