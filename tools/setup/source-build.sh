# Shared by the scripts that build a static MinGW library from a Debian source
# package (sourced, not run). The caller sets:
#   package   the source package's name (as `apt-get source` takes it)
#   what      a short name for messages, e.g. "libcurl (MinGW)"
#   dest      the finished tree, e.g. <cache>/mingw-curl
#   required  files (relative to the tree) that a finished build holds
# and defines `build`, which runs in a fresh directory ($work), fetches the
# source with `fetch_checked_source` and installs into $work/stage. Then it
# calls `source_build_main "$@"`.
#
# What this gives every such build: a stamp holding a hash of the inputs (the
# .dsc of the source version `apt-get source` would take, the calling script
# and this file); when it matches, nothing is done. One build at a time per
# cache directory. The tree is built in a staging directory and renamed into
# place, so an interrupted run never leaves a tree that passes the stamp check.
#
# Assumes a deb-src entry for the package and a fresh `apt-get update`.

host=x86_64-w64-mingw32
mingw_root=/usr/$host

# The source version `apt-get source $package` would take: the highest one
# among the source records, together with the SHA-256 of its .dsc.
pick_source() {
    apt-cache showsrc --only-source "$package" 2>/dev/null | awk -v want="$package" '
        /^Package: / { pkg = $2; ver = "" }
        /^Version: / { ver = $2 }
        /^Checksums-Sha256:/ { in_sums = 1; next }
        /^[^ ]/ { in_sums = 0 }
        in_sums && $3 ~ /\.dsc$/ && pkg == want { print ver, $1 }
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

# `apt-get source` of the picked version into the current directory; fails
# unless the fetched .dsc has the checksum the source record gave.
fetch_checked_source() {
    echo "== apt-get source $package=$src_version"
    apt-get source -q "$package=$src_version"
    local dsc got
    dsc=$(ls ./*.dsc)
    got=$(sha256sum "$dsc" | cut -d' ' -f1)
    if [ "$got" != "$dsc_sha256" ]; then
        echo "the fetched $dsc has SHA-256 $got, the source record says $dsc_sha256"
        return 1
    fi
}

source_build_main() {
    local script=$1 cache=$2
    local name=${dest##*/}
    log=$cache/$name-build.log

    local src
    if ! src=$(pick_source); then
        echo "$what: no source record for $package (deb-src entry missing or 'apt-get update' not run)" >&2
        exit 1
    fi
    read -r src_version dsc_sha256 <<<"$src"
    want_stamp=$( { echo "dsc-sha256 $dsc_sha256"; cat "$script" "${BASH_SOURCE[0]}"; } | sha256sum | cut -d' ' -f1)

    stamp_ok() {
        [ -f "$dest/stamp" ] && [ "$(cat "$dest/stamp")" = "$want_stamp" ] || return 1
        local f
        for f in "${required[@]}"; do [ -f "$dest/$f" ] || return 1; done
    }
    if stamp_ok; then
        echo "$what, $package $src_version: up to date in $dest"
        return 0
    fi

    # One build at a time per cache directory; whoever waited finds the stamp.
    exec 9>"$cache/.$name.lock"
    flock 9
    if stamp_ok; then
        echo "$what, $package $src_version: up to date in $dest"
        return 0
    fi
    # Leftovers of interrupted runs (nobody else holds the lock).
    rm -rf "$cache/$name".build.* "$cache/$name".old.*

    work=$(mktemp -d "$cache/$name.build.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM

    local start; start=$(date +%s)
    echo "$what, $package $src_version: building, log in $log"
    : >"$log"
    # Not `(build) || fail`: that would switch off errexit inside build.
    trap 'echo "$what: the build failed; last lines of $log:" >&2; tail -n 40 "$log" >&2; exit 1' ERR
    (cd "$work" && build) >>"$log" 2>&1
    trap - ERR

    local f
    for f in "${required[@]}"; do
        [ -f "$work/stage/$f" ] || { echo "$what: the build did not install $f" >&2; exit 1; }
    done
    echo "$package $src_version" >"$work/stage/source-version"
    echo "$want_stamp" >"$work/stage/stamp"

    local old=
    if [ -e "$dest" ]; then
        old=$(mktemp -d "$cache/$name.old.XXXXXX")
        mv "$dest" "$old/"
    fi
    mv "$work/stage" "$dest"
    [ -z "$old" ] || rm -rf "$old"
    echo "$what, $package $src_version: built in $(( $(date +%s) - start )) s into $dest"
}
