#!/usr/bin/env bash
# Builds a static libcurl for the Windows edition (MinGW-w64 x86_64, posix
# threads toolchain) from Debian's source package `curl`, with the Schannel
# TLS backend and nothing but HTTP(S): no cookies, forms, .netrc, Alt-Svc,
# HSTS cache, DNS over HTTPS or AWS signing, which the program never uses.
#
# Usage: build-curl-mingw.sh <cache-dir>
#
# Result: <cache-dir>/mingw-curl/{include,lib} and its stamp (see
# source-build.sh: rebuilt only when the source version or the scripts change).
#
# Assumes a deb-src entry, a fresh `apt-get update`, and the packages
# g++-mingw-w64-x86-64-posix, libz-mingw-w64-dev and dpkg-dev.
#
# Programs linking the result need -DCURL_STATICLIB and, after -lcurl:
#   -lz -lcrypt32 -lsecur32 -lbcrypt -lws2_32
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 <cache-dir>" >&2
    exit 2
fi
mkdir -p "$1"
cache=$(cd "$1" && pwd)
here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")

package=curl
what="libcurl (MinGW)"
dest=$cache/mingw-curl
required=(lib/libcurl.a include/curl/curl.h)
# shellcheck source=source-build.sh
. "$here/source-build.sh"

build() {
    fetch_checked_source
    local srcdir
    srcdir=$(find . -mindepth 1 -maxdepth 1 -type d -name 'curl-*' | head -n 1)
    cd "$srcdir"

    # The series ends with two patches that turn the tree into Debian's
    # GnuTLS and NSS flavours (renamed libraries); take them back out.
    for p in 99_nss.patch 90_gnutls.patch; do
        if [ -f .pc/applied-patches ] && grep -qx "$p" .pc/applied-patches; then
            echo "== reverting $p"
            patch -R -p1 -s <"debian/patches/$p"
        fi
    done

    echo "== configure"
    # No host pkg-config data may leak into the cross build.
    PKG_CONFIG_LIBDIR=$mingw_root/lib/pkgconfig PKG_CONFIG_PATH= \
    CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib \
    CFLAGS="-O2 -ffunction-sections -fdata-sections" \
    ./configure --host=$host --prefix=/ \
        --disable-shared --enable-static \
        --disable-dependency-tracking --enable-silent-rules \
        --with-schannel --with-zlib=$mingw_root \
        --without-ca-bundle --without-ca-path \
        --enable-threaded-resolver --disable-pthreads \
        --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
        --disable-telnet --disable-tftp --disable-pop3 --disable-imap \
        --disable-smtp --disable-gopher --disable-mqtt --disable-smb \
        --disable-ftp --disable-file --disable-manual \
        --without-libpsl --without-brotli --without-zstd --without-nghttp2 \
        --without-libidn2 --without-libssh2 --without-librtmp \
        --without-libgsasl --without-hyper \
        --disable-ntlm --disable-ntlm-wb --disable-crypto-auth \
        --disable-cookies --disable-mime --disable-netrc --disable-alt-svc \
        --disable-hsts --disable-doh --disable-aws --disable-get-easy-options \
        --disable-headers-api --disable-progress-meter
    # Verbose strings stay: without them curl_easy_strerror says only "Error".

    echo "== make"
    make -C lib -j2

    echo "== install"
    make -C lib install DESTDIR="$work/stage"
    make -C include install DESTDIR="$work/stage"
    rm -f "$work/stage"/lib/*.la
}

source_build_main "$(readlink -f "${BASH_SOURCE[0]}")" "$cache"
