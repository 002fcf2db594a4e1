#!/usr/bin/env bash
# Builds a static libcurl for the Windows edition (MinGW-w64 x86_64, posix
# threads toolchain) from Debian's source package `curl`, with the Schannel
# TLS backend and nothing but HTTP(S).
#
# Usage: build-curl-mingw.sh <cache-dir>
#
# Result: <cache-dir>/mingw-curl/{include,lib} and <cache-dir>/mingw-curl/stamp.
# The stamp holds a hash of the inputs (the .dsc of the source package that
# `apt-get source` would fetch, and this script). When it matches, nothing is
# done. The tree is built in a staging directory and renamed into place, so an
# interrupted run never leaves a tree that passes the stamp check.
#
# Assumes a deb-src entry for curl, a fresh `apt-get update`, and the packages
# g++-mingw-w64-x86-64-posix, libz-mingw-w64-dev and dpkg-dev.
#
# Programs linking the result need -DCURL_STATICLIB and, after -lcurl:
#   -lz -lcrypt32 -lsecur32 -lbcrypt -lws2_32
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 <cache-dir>" >&2
    exit 2
fi

host=x86_64-w64-mingw32
mingw_root=/usr/$host

mkdir -p "$1"
cache=$(cd "$1" && pwd)
dest=$cache/mingw-curl
log=$cache/mingw-curl-build.log
self=$(readlink -f "${BASH_SOURCE[0]}")

# The source version `apt-get source curl` would take: the highest one among
# the source records, together with the SHA-256 of its .dsc.
pick_source() {
    apt-cache showsrc --only-source curl 2>/dev/null | awk '
        /^Package: / { pkg = $2; ver = ""; in_sums = 0 }
        /^Version: / { ver = $2 }
        /^Checksums-Sha256:/ { in_sums = 1; next }
        /^[^ ]/ { in_sums = 0 }
        in_sums && $3 ~ /\.dsc$/ && pkg == "curl" { print ver, $1 }
    ' | {
        best_ver= best_sum=
        while read -r ver sum; do
            if [ -z "$best_ver" ] || dpkg --compare-versions "$ver" gt "$best_ver"; then
                best_ver=$ver best_sum=$sum
            fi
        done
        [ -n "$best_ver" ] && echo "$best_ver $best_sum"
    }
}

if ! src=$(pick_source); then
    echo "build-curl-mingw: no source record for curl (deb-src entry missing or 'apt-get update' not run)" >&2
    exit 1
fi
read -r src_version dsc_sha256 <<<"$src"

want_stamp=$( { echo "dsc-sha256 $dsc_sha256"; cat "$self"; } | sha256sum | cut -d' ' -f1)

stamp_ok() {
    [ -f "$dest/stamp" ] && [ "$(cat "$dest/stamp")" = "$want_stamp" ] &&
        [ -f "$dest/lib/libcurl.a" ] && [ -f "$dest/include/curl/curl.h" ]
}

if stamp_ok; then
    echo "libcurl (MinGW, curl $src_version): up to date in $dest"
    exit 0
fi

# One build at a time per cache directory; whoever waited finds the stamp.
exec 9>"$cache/.mingw-curl.lock"
flock 9
if stamp_ok; then
    echo "libcurl (MinGW, curl $src_version): up to date in $dest"
    exit 0
fi

# Leftovers of interrupted runs (nobody else holds the lock).
rm -rf "$cache"/mingw-curl.build.* "$cache"/mingw-curl.old.*

work=$(mktemp -d "$cache/mingw-curl.build.XXXXXX")
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

start=$(date +%s)
echo "libcurl (MinGW, curl $src_version): building, log in $log"

fail() {
    echo "build-curl-mingw: $1 failed; last lines of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
}

: >"$log"
build() {
    cd "$work"
    echo "== apt-get source curl=$src_version"
    apt-get source -q "curl=$src_version"

    local dsc
    dsc=$(ls ./*.dsc)
    local got
    got=$(sha256sum "$dsc" | cut -d' ' -f1)
    if [ "$got" != "$dsc_sha256" ]; then
        echo "the fetched $dsc has SHA-256 $got, the source record says $dsc_sha256"
        return 1
    fi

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
        --disable-ntlm --disable-ntlm-wb --disable-crypto-auth

    echo "== make"
    make -C lib -j2

    echo "== install"
    local stage=$work/stage
    make -C lib install DESTDIR="$stage"
    make -C include install DESTDIR="$stage"
    rm -f "$stage"/lib/*.la
    echo "curl $src_version" >"$stage/source-version"
    echo "$want_stamp" >"$stage/stamp"
}

# Not `(build) || fail`: that would switch off errexit inside build.
trap 'fail "building libcurl"' ERR
(build) >>"$log" 2>&1
trap - ERR

[ -f "$work/stage/lib/libcurl.a" ] && [ -f "$work/stage/include/curl/curl.h" ] ||
    fail "installing libcurl"

if [ -e "$dest" ]; then
    old=$(mktemp -d "$cache/mingw-curl.old.XXXXXX")
    mv "$dest" "$old/"
fi
mv "$work/stage" "$dest"
[ -z "${old:-}" ] || rm -rf "$old"

echo "libcurl (MinGW, curl $src_version): built in $(( $(date +%s) - start )) s into $dest"
