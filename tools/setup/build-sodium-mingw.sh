#!/usr/bin/env bash
# Builds a static libsodium for the Windows edition (MinGW-w64 x86_64, posix
# threads toolchain) from Debian's source package `libsodium`: the Ed25519
# signatures and their checks.
#
# Usage: build-sodium-mingw.sh <cache-dir>
#
# Result: <cache-dir>/mingw-sodium/{include,lib} and its stamp (see
# source-build.sh: rebuilt only when the source version or the scripts change).
#
# Assumes a deb-src entry, a fresh `apt-get update`, and the packages
# g++-mingw-w64-x86-64-posix, autoconf, automake, libtool and dpkg-dev.
#
# Not --enable-minimal: that leaves out crypto_core_ed25519_is_valid_point,
# which checks the built-in keys. A static archive costs the executable only
# the object files it links, so the rest of the library adds nothing.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 <cache-dir>" >&2
    exit 2
fi
mkdir -p "$1"
cache=$(cd "$1" && pwd)
here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")

package=libsodium
what="libsodium (MinGW)"
dest=$cache/mingw-sodium
required=(lib/libsodium.a include/sodium.h)
# shellcheck source=source-build.sh
. "$here/source-build.sh"

build() {
    fetch_checked_source
    local srcdir
    srcdir=$(find . -mindepth 1 -maxdepth 1 -type d -name 'libsodium-*' | head -n 1)
    cd "$srcdir"
    # Debian's source has no generated configure.
    echo "== autoreconf"
    autoreconf -fi
    echo "== configure"
    PKG_CONFIG_LIBDIR=$mingw_root/lib/pkgconfig PKG_CONFIG_PATH= \
    CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib \
    CFLAGS="-O2 -ffunction-sections -fdata-sections" \
    ./configure --host=$host --prefix=/ \
        --disable-shared --enable-static --disable-dependency-tracking --enable-silent-rules \
        --disable-pie --disable-ssp
    echo "== make"
    make -j2
    echo "== install"
    make install DESTDIR="$work/stage"
    rm -f "$work/stage"/lib/*.la
    rm -rf "$work/stage/lib/pkgconfig"
}

source_build_main "$(readlink -f "${BASH_SOURCE[0]}")" "$cache"
