#!/usr/bin/env bash
# The demo (`./x demo`): installs what it needs and this machine lacks (with
# setup's functions, from a shorter list), builds the Linux edition with
# settings of its own (fresh keys, a local certificate authority, the base URL
# on localhost), publishes a small Java launcher program and this machine's
# Java runtime with zundel-publish, serves them with nginx, and runs the
# program twice in a home directory of its own: a first run (settling,
# downloading, the launcher started) and a warm run.
set -euo pipefail
# shellcheck source=tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

DEMO=${ZUNDEL_DEMO_DIR:-$ROOT/build/demo}
PORT=${ZUNDEL_DEMO_PORT:-47480}
JVM_ID=demo-jre
BUILD=$DEMO/build
SITE=$DEMO/site
HOME_DIR=$DEMO/home
SHOTS=$DEMO/screenshots

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f s", b - a }'; }

# --- what the demo needs: the native build, nginx, a JDK, a display ----------
DEMO_PACKAGES=(
  g++ cmake ninja-build pkg-config dpkg-dev
  libsodium-dev zlib1g-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libstb-dev libglfw3-dev libgl-dev
  libarchive-dev openssl ca-certificates nginx fonts-dejavu-core libgl1-mesa-dri xvfb xauth x11-utils imagemagick xdotool
)
# A JDK from Debian when the machine has none.
command -v javac >/dev/null && command -v jar >/dev/null || DEMO_PACKAGES+=(default-jdk-headless)
install_packages --deb-src "${DEMO_PACKAGES[@]}"
fetch_imgui

mkdir -p "$DEMO"
XVFB_PID=
cleanup() {
  "$ROOT/tools/serve" stop --state "$DEMO/nginx" || true
  [ -z "$XVFB_PID" ] || kill "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT

# --- the Linux edition with the demo's own build settings ------------------
t0=$(now)
if [ ! -f "$BUILD/build.ninja" ]; then
  log "configuring the demo build (fresh keys and a local certificate authority in $BUILD/e2e)"
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUNDEL_TESTS=OFF \
        -DZUNDEL_E2E=ON -DZUNDEL_E2E_PORT="$PORT" >"$DEMO/configure.log" 2>&1 ||
    { tail -20 "$DEMO/configure.log"; exit 1; }
fi
log "building the program and zundel-publish"
cmake --build "$BUILD" -j "$JOBS" --target zundel_app zundel-publish >"$DEMO/build.log" 2>&1 ||
  { tail -30 "$DEMO/build.log"; exit 1; }
PROGRAM=$(find "$BUILD/src/main" -maxdepth 1 -type f -perm -u+x -name Quorvane | head -1)
PUBLISH=$(find "$BUILD/tools" -type f -perm -u+x -name zundel-publish | head -1)
[ -x "$PROGRAM" ] && [ -x "$PUBLISH" ] || { echo "demo: build outputs not found" >&2; exit 1; }
build_time=$(since "$t0")

# --- what gets published ----------------------------------------------------
t0=$(now)
JAVA_HOME_SRC=$(dirname "$(dirname "$(readlink -f "$(command -v java)")")")
log "compiling the demo launcher"
rm -rf "$DEMO/classes" "$DEMO/launcher"
mkdir -p "$DEMO/classes" "$DEMO/launcher"
javac -d "$DEMO/classes" "$ROOT/tools/demo/DemoLauncher.java"
jar --create --file "$DEMO/launcher/demo-launcher.jar" -C "$DEMO/classes" .
printf 'Demo launcher, published by zundel-publish on %s.\n' "$(date -u +%F)" >"$DEMO/launcher/README.txt"

# The runtime tree: the machine's Java home with the links that point out of
# it (Debian's JDK links its configuration into /etc) replaced by the files
# they point to; links to nothing are dropped.
STAGED=$DEMO/runtime/$(basename "$JAVA_HOME_SRC")
if [ ! -f "$DEMO/runtime/.source" ] || [ "$(cat "$DEMO/runtime/.source")" != "$JAVA_HOME_SRC" ]; then
  log "staging the Java runtime from $JAVA_HOME_SRC"
  rm -rf "$DEMO/runtime"
  mkdir -p "$DEMO/runtime"
  cp -a "$JAVA_HOME_SRC" "$STAGED"
  while IFS= read -r -d '' link; do
    if [ -e "$link" ]; then
      target=$(readlink -f "$link")
      rm "$link"
      cp -rL "$target" "$link"
    else
      rm "$link"
    fi
  done < <(find "$STAGED" -type l -print0)
  echo "$JAVA_HOME_SRC" >"$DEMO/runtime/.source"
fi

log "publishing the runtime and the launcher"
rm -rf "$SITE"
KEYS=$BUILD/e2e
PIN=$("$PUBLISH" runtime --java-home "$STAGED" --jvm "$JVM_ID" --platform linux --version 1 \
        --out "$SITE" --key "$KEYS/runtime.pem" | tail -1)
"$PUBLISH" launcher --files "$DEMO/launcher" --jvm "$JVM_ID" \
  --command-lines "$ROOT/tools/demo/command-lines.json" --pin "linux=$PIN" \
  --out "$SITE" --key "$KEYS/launcher.pem" >/dev/null
publish_time=$(since "$t0")
runtime_files=$(find "$STAGED" -type f | wc -l)
runtime_size=$(du -sm "$STAGED" | cut -f1)

log "serving $SITE at https://localhost:$PORT/"
mkdir -p "$DEMO/nginx"
: >"$DEMO/nginx/access.log"
"$ROOT/tools/serve" start --state "$DEMO/nginx" --root "$SITE" --port "$PORT" \
  --cert "$KEYS/localhost.pem" --key "$KEYS/localhost.key" --include "$ROOT/tools/demo/nginx-demo.conf"

# --- a display --------------------------------------------------------------
if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=:${ZUNDEL_DEMO_DISPLAY:-94}
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
  log "no display: using Xvfb on $DISPLAY"
fi

# --- the runs ----------------------------------------------------------------
rm -rf "$HOME_DIR" "$SHOTS"
mkdir -p "$HOME_DIR/Downloads" "$SHOTS"
cp "$PROGRAM" "$HOME_DIR/Downloads/Quorvane"
REPORT=$HOME_DIR/.tolvar/common/demo-launcher-report.txt
LOGFILE=$HOME_DIR/.tolvar/common/zundel.log

# Captures the status window every 0.2 s while it is on screen.
capture() {
  local n=0 window
  while :; do
    window=$(xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null | tail -1 || true)
    if [ -n "$window" ]; then
      # import holds the server while it reads the window; one whose window
      # goes away under it can wait forever, so it gets a few seconds.
      timeout -k 1 3 import -window "$window" "$SHOTS/$1-$(printf %03d $n).png" 2>/dev/null && n=$((n + 1))
    fi
    sleep 0.2
  done
}

run() {
  local name=$1
  rm -f "$REPORT"
  capture "$name" &
  local capturer=$! t0; t0=$(now)
  env HOME="$HOME_DIR" XDG_DATA_HOME= XDG_CONFIG_HOME= \
    "$HOME_DIR/Downloads/Quorvane" --demo "два слова" >"$DEMO/$name.out" 2>&1 &
  local ok=0
  for _ in $(seq 1200); do
    [ -f "$REPORT" ] && { ok=1; break; }
    sleep 0.1
  done
  local elapsed; elapsed=$(since "$t0")
  sleep 0.5
  kill "$capturer" 2>/dev/null || true
  wait "$capturer" 2>/dev/null || true
  if [ $ok = 0 ]; then
    echo "demo: the launcher did not start within two minutes; the log says:" >&2
    tail -5 "$LOGFILE" >&2 || true
    exit 1
  fi
  echo "$elapsed"
}

log "first run: settling, downloading, starting the launcher"
first=$(run first)
log "warm run: everything is current"
warm=$(run warm)

# The screenshot of the download: the middle one of the first run's captures.
shots=("$SHOTS"/first-*.png)
screenshot=
if [ -e "${shots[0]}" ]; then
  screenshot=$DEMO/download.png
  cp "${shots[$(( ${#shots[@]} / 2 ))]}" "$screenshot"
fi
fetched_warm=$(grep -c '"GET ' "$DEMO/nginx/access.log" || true)

echo
log "summary"
cat <<EOF
  build (incremental):   $build_time
  publish:               $publish_time (runtime: $runtime_files files, $runtime_size MB; launcher: demo-launcher.jar)
  first run:             $first to the launcher started (settle, runtime and launcher downloaded and verified)
  warm run:              $warm to the launcher started
  requests served:       $fetched_warm over both runs ($(awk '{print $7}' "$DEMO/nginx/access.log" | grep -c '^/jvm.v1/.*/files/' || true) runtime objects)
  screenshot:            ${screenshot:-none (no window was captured)}
  log file:              $( [ -s "$LOGFILE" ] && echo "$LOGFILE" || echo "none: runs that start the launcher log nothing")
  installed copy:        $(find "$HOME_DIR" -path "$HOME_DIR/Downloads" -prune -o -type f -name Quorvane -print | head -1)

What the launcher received (its report, $REPORT):
EOF
sed 's/^/  | /' "$REPORT"
echo
echo "Output of the first run (the program's banner on standard error, then the launcher's own output):"
sed 's/^/  | /' "$DEMO/first.out"
if [ -s "$LOGFILE" ]; then
  echo "The log file (it records failures only):"
  sed 's/^/  | /' "$LOGFILE"
fi
