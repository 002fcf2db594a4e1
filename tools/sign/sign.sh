#!/usr/bin/env bash
# Signs the Windows edition's program with an Authenticode signature
# (osslsigncode, SHA-256), so that Windows names its publisher instead of
# warning about an unknown one.
#
#   tools/sign/sign.sh --cert CERT.pem --key KEY.pem [--pass-file FILE] [--timestamp URL]
#                      [--ca-file ROOTS.pem] [--name NAME] [--url URL] [EXE]
#
# CERT.pem: the code-signing certificate, optionally followed by the CA's
# intermediate certificates (all go into the signature). KEY.pem: its private
# key; a key with a password needs --pass-file, a file whose first line is
# the password (it is never taken from the command line). --timestamp: an
# RFC 3161 time-stamping server, which keeps the signature valid after the
# certificate expires. --ca-file: the root the certificate chains to, when it
# is neither in CERT.pem nor among this machine's roots (the signed copy is
# verified against them before it replaces the program). --name, --url: the
# signature's description (Windows shows them when it asks before a start).
# The name is by default the product name of the program's own version
# resource; the home page URL is by default the one of the build tree the
# program lies in (the nearest CMakeCache.txt above it): a program built
# elsewhere needs --url, and without one signing refuses rather than leave
# the home page out. EXE: by default the Windows release build's program
# (build/windows-release).
#
# The signed program is written to a temporary file beside EXE and renamed
# over it only once signing and verifying it both succeeded: on any failure
# EXE is left as it was. `./x sign` runs this script, and so does a build
# with ZUNDEL_SIGN_CERT and ZUNDEL_SIGN_KEY set.
set -euo pipefail

ROOT=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../.." && pwd)
RELEASE=$ROOT/build/windows-release

usage() { sed -n '6,7p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
fail() { echo "sign: $*" >&2; exit 1; }

cert='' key='' pass_file='' timestamp='' ca_file='' name='' url='' url_set=0 program=''
while [ $# -gt 0 ]; do
  case "$1" in
    --cert|--key|--pass-file|--timestamp|--ca-file|--name|--url)
      [ $# -ge 2 ] || usage
      case "$1" in
        --cert) cert=$2 ;;
        --key) key=$2 ;;
        --pass-file) pass_file=$2 ;;
        --timestamp) timestamp=$2 ;;
        --ca-file) ca_file=$2 ;;
        --name) name=$2 ;;
        --url) url=$2; url_set=1 ;;
      esac
      shift 2 ;;
    -h|--help) usage ;;
    -*) echo "sign: unknown option $1" >&2; usage ;;
    *) [ -z "$program" ] || usage; program=$1; shift ;;
  esac
done
[ -n "$cert" ] && [ -n "$key" ] || usage

for tool in osslsigncode openssl; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (apt-get install $tool; ./x setup installs it)"
done

# A setting of a build tree (its CMakeCache.txt), empty when it has none.
build_setting() {
  [ -f "$1/CMakeCache.txt" ] || return 0
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt" | head -n 1
}
# The build tree that `program` lies in: the nearest directory above it with
# a CMakeCache.txt; empty when there is none.
build_tree_of() {
  local dir; dir=$(cd "$(dirname "$1")" && pwd)
  while [ "$dir" != / ]; do
    [ -f "$dir/CMakeCache.txt" ] && { echo "$dir"; return 0; }
    dir=$(dirname "$dir")
  done
}
if [ -z "$program" ]; then
  product=$(build_setting "$RELEASE" ZUNDEL_PRODUCT_NAME)
  [ -n "$product" ] || fail "no EXE given and no Windows release build in $RELEASE (./x build windows-release)"
  program=$RELEASE/src/main/$product.exe
fi
[ -f "$program" ] || fail "no program at $program"
[ "$(head -c 2 "$program")" = MZ ] || fail "$program is not a Windows program"
if [ -z "$name" ]; then
  name=$(python3 "$ROOT/tools/build/pe_image.py" version-string "$program" ProductName 2>/dev/null) \
    || fail "$program has no product name in its version resource: give --name"
fi
if [ $url_set = 0 ]; then
  tree=$(build_tree_of "$program")
  [ -z "$tree" ] || url=$(build_setting "$tree" ZUNDEL_HOME_PAGE_URL)
  [ -n "$url" ] || fail "no home page URL for the signature: $program lies in no build tree that names" \
                        "one (ZUNDEL_HOME_PAGE_URL); give --url URL (or --url '' to sign without one)"
fi

for file in "$cert" "$key" ${pass_file:+"$pass_file"} ${ca_file:+"$ca_file"}; do
  [ -f "$file" ] && [ -r "$file" ] || fail "cannot read $file"
done

# The certificate and its key, checked before anything is written. openssl
# reads the password from the file as well: it is never an argument. Without
# a file the password is empty, so that a key that has one is refused here
# instead of asking on the terminal.
cert_pubkey=$(openssl x509 -in "$cert" -noout -pubkey 2>/dev/null) \
  || fail "$cert does not start with a PEM certificate"
passin=pass:
[ -z "$pass_file" ] || passin=file:$pass_file
key_pubkey=$(openssl pkey -in "$key" -pubout -passin "$passin" 2>/dev/null) \
  || fail "cannot read the private key $key$([ -n "$pass_file" ] && echo ": is the password in $pass_file right?" \
                                             || echo " (a key with a password needs --pass-file)")"
[ "$cert_pubkey" = "$key_pubkey" ] || fail "the key $key does not belong to the certificate $cert"
usage_ext=$(openssl x509 -in "$cert" -noout -ext extendedKeyUsage 2>/dev/null || true)
[[ $usage_ext == *"Code Signing"* ]] \
  || fail "$cert is not a code-signing certificate (its extended key usage lacks Code Signing)"
openssl x509 -in "$cert" -noout -checkend 0 >/dev/null || fail "the certificate $cert has expired"

dir=$(dirname "$program")
work=$(mktemp -d "$dir/.sign.XXXXXX")
trap 'rm -rf "$work"' EXIT
signed=$work/$(basename "$program")

sign=(osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n "$name")
[ -z "$pass_file" ] || sign+=(-readpass "$pass_file")
[ -z "$url" ] || sign+=(-i "$url")
[ -z "$timestamp" ] || sign+=(-ts "$timestamp")
if ! "${sign[@]}" -in "$program" -out "$signed" </dev/null >"$work/sign.log" 2>&1; then
  # (Less the lines of osslsigncode trying one key format after another.)
  grep -v -E 'DECODER routines|asn1 encoding routines' "$work/sign.log" | sed 's/^/  /' >&2 || true
  fail "osslsigncode could not sign $program$([ -z "$timestamp" ] || echo " (or reach the time-stamping server $timestamp)"); it is unchanged"
fi

# The signed copy must verify, its chain up to a root: this machine's, or
# one in CERT.pem or --ca-file.
roots=$work/roots.pem
{ cat /etc/ssl/certs/ca-certificates.crt 2>/dev/null || true; cat "$cert"; [ -z "$ca_file" ] || cat "$ca_file"; } >"$roots"
if ! osslsigncode verify -CAfile "$roots" -in "$signed" </dev/null >"$work/verify.log" 2>&1; then
  grep -E -i 'error|fail|mismatch' "$work/verify.log" | sed 's/^/  /' >&2 || true
  hint=
  grep -q 'unable to get local issuer certificate' "$work/verify.log" \
    && hint=": the certificate's chain does not reach a known root (give the CA's root with --ca-file)"
  fail "the signed copy does not verify$hint; $program is unchanged"
fi

chmod --reference="$program" "$signed"
mv -f "$signed" "$program"

subject=$(openssl x509 -in "$cert" -noout -subject -nameopt RFC2253 | sed 's/^subject=//')
issuer=$(openssl x509 -in "$cert" -noout -issuer -nameopt RFC2253 | sed 's/^issuer=//')
until=$(openssl x509 -in "$cert" -noout -enddate | sed 's/^notAfter=//')
echo "signed $program"
echo "  signer:      $subject (issued by $issuer, valid until $until)"
echo "  digest:      SHA-256"
echo "  description: $name${url:+, $url}"
if [ -n "$timestamp" ]; then
  echo "  timestamp:   $timestamp"
else
  echo "  timestamp:   none (Windows stops accepting the signature when the certificate expires)"
fi
echo "  file SHA-256: $(sha256sum "$program" | cut -d ' ' -f 1)"
