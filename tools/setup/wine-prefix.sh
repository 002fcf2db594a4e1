#!/usr/bin/env bash
# Creates the Wine prefix that runs the Windows edition's executables here:
# <cache-dir>/wine-prefix, with Wine's own fonts and without window-manager
# control of X11 windows (closing a window with no window manager running
# otherwise costs a 2 s hang). Nothing done in it reaches the Linux home
# directory: the user's Desktop, Documents, Downloads, Music, Pictures and
# Videos are folders of the prefix (Wine makes them links to the home
# directory's), and Wine's menu builder, which turns shortcuts into desktop
# entries and icons under ~/.local/share, is switched off.
#
# Usage: wine-prefix.sh <cache-dir>
#
# The prefix holds a stamp with a hash of this script and the Wine version.
# When it matches, nothing is done; otherwise the prefix is made afresh in a
# temporary directory and renamed into place, so an interrupted run never
# leaves a half-made prefix that passes the check.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 <cache-dir>" >&2
    exit 2
fi

mkdir -p "$1"
cache=$(cd "$1" && pwd)
dest=$cache/wine-prefix
log=$cache/wine-prefix.log
self=$(readlink -f "${BASH_SOURCE[0]}")
fonts_src=/usr/share/wine/fonts

# `wine --version` complains about a missing 32-bit Wine on stderr; harmless.
wine_version=$(wine --version 2>/dev/null)
want_stamp=$( { echo "$wine_version"; cat "$self"; } | sha256sum | cut -d' ' -f1)

stamp_ok() {
    [ -f "$dest/zundel-stamp" ] && [ "$(cat "$dest/zundel-stamp")" = "$want_stamp" ]
}

if stamp_ok; then
    echo "Wine prefix: up to date in $dest"
    exit 0
fi

exec 9>"$cache/.wine-prefix.lock"
flock 9
if stamp_ok; then
    echo "Wine prefix: up to date in $dest"
    exit 0
fi

shopt -s nullglob
fonts=("$fonts_src"/*.ttf)
shopt -u nullglob
if [ ${#fonts[@]} -eq 0 ]; then
    echo "wine-prefix: no fonts in $fonts_src (package fonts-wine)" >&2
    exit 1
fi

rm -rf "$cache"/wine-prefix.new.* "$cache"/wine-prefix.old.*

work=$(mktemp -d "$cache/wine-prefix.new.XXXXXX")
prefix=$work/wine-prefix
cleanup() {
    # A server still running for the unfinished prefix must not outlive it.
    if [ -d "$prefix" ]; then
        WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "wine-prefix: $1 failed; last lines of $log:" >&2
    tail -n 30 "$log" >&2
    exit 1
}

start=$(date +%s)
echo "Wine prefix: creating $dest, log in $log"

make_prefix() {
    export WINEPREFIX=$prefix WINEDEBUG=-all
    # No display during creation: nothing pops up, nothing waits for X.
    unset DISPLAY WAYLAND_DISPLAY
    echo "== wineboot -i"
    # No Mono or Gecko: the programs run here need neither, and their
    # installers would otherwise be offered during the boot.
    # The menu builder off from the first boot on.
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=" wineboot -i
    wineserver -w

    echo "== the user's folders inside the prefix"
    local link target
    for link in "$prefix"/drive_c/users/*/{Desktop,Documents,Downloads,Music,Pictures,Videos}; do
        [ -L "$link" ] || continue
        target=$(readlink -f "$link" || true)
        case $target in "$prefix"/*) continue ;; esac
        rm "$link"
        mkdir "$link"
    done

    echo "== fonts"
    mkdir -p "$prefix/drive_c/windows/Fonts"
    cp "${fonts[@]}" "$prefix/drive_c/windows/Fonts/"

    echo "== registry"
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
    # An empty override: the program is never run, for good.
    wine reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /t REG_SZ /d '' /f
    wineserver -w

    [ -f "$prefix/system.reg" ] && [ -f "$prefix/user.reg" ] && [ -d "$prefix/drive_c/windows/system32" ] || {
        echo "the prefix lacks system.reg, user.reg or drive_c/windows/system32"
        return 1
    }
    grep -q '"Managed"="N"' "$prefix/user.reg" || {
        echo "the registry value Managed=N is not in user.reg"
        return 1
    }
    grep -q '"winemenubuilder.exe"=""' "$prefix/user.reg" || {
        echo "the menu builder's empty override is not in user.reg"
        return 1
    }
    local outside
    outside=$(find "$prefix/drive_c/users" -maxdepth 2 -type l -lname '/*' ! -lname "$prefix/*")
    [ -z "$outside" ] || {
        echo "links out of the prefix are left in the users' folders: $outside"
        return 1
    }
    echo "$want_stamp" >"$prefix/zundel-stamp"
}

: >"$log"
# Not `(make_prefix) || fail`: that would switch off errexit inside it.
trap 'fail "creating the Wine prefix"' ERR
(make_prefix) >>"$log" 2>&1
trap - ERR

if [ -e "$dest" ]; then
    # The old prefix is stale; stop its server before taking it away.
    WINEPREFIX=$dest wineserver -k >/dev/null 2>&1 || true
    old=$(mktemp -d "$cache/wine-prefix.old.XXXXXX")
    mv "$dest" "$old/"
fi
mv "$prefix" "$dest"
[ -z "${old:-}" ] || rm -rf "$old"

echo "Wine prefix: created in $(( $(date +%s) - start )) s in $dest"
