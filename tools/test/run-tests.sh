#!/usr/bin/env bash
# `./x test`: every test, on a machine that may have nothing installed yet.
# The whole setup, the display and the Wine session, both editions built;
# then the Linux edition's tests natively, the Windows edition's under Wine,
# the fuzz smoke run and the ThreadSanitizer tests, and a summary of the four.
# Fails when any of them failed.
set -euo pipefail
# shellcheck source=tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

# Every fuzz target over its seeds and a few thousand new inputs (fixed seed,
# at most 20 s each).
fuzz_smoke() {
  fuzz_build || return 1
  local name status failed=0 scratch
  scratch=$(mktemp -d)
  log "fuzz smoke run"
  for name in $(fuzz_targets); do
    status=0
    fuzz_run "$name" "$scratch/$name" "$scratch/$name.log" -seed=1 -runs=4000 -max_total_time=20 || status=$?
    fuzz_report "$name" "$scratch/$name.log" $status
    [ $status = 0 ] || failed=1
  done
  rm -rf "$scratch"
  return $failed
}

# The status board's, the store's (synchronisation, fetcher, with the test
# server) and the update worker's tests built with ThreadSanitizer in build/linux-tsan; any report
# fails the test that made it.
tsan_tests() {
  configure linux-tsan
  log "building the board, store and worker tests with ThreadSanitizer"
  # The build preset names the targets.
  (cd "$ROOT" && cmake --build --preset linux-tsan -j "$JOBS") || return 1
  log "running them under ThreadSanitizer"
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$ROOT/tools/tsan.supp ${TSAN_OPTIONS:-}" \
    ctest --test-dir "$ROOT/build/linux-tsan" -j "$JOBS" --output-on-failure --timeout 600 -E '_NOT_BUILT$'
}

bash "$ROOT/tools/setup/setup.sh"
# The display and the Wine session first: building the Windows tests already
# runs Wine, and a Wine session started without a display cannot open
# windows later.
start_services
trap stop_services EXIT
bash "$ROOT/tools/build/build.sh" linux-debug windows-release
native=0 windows=0
log "running the Linux edition's tests"
ctest --test-dir "$ROOT/build/linux-debug" -j "$JOBS" --output-on-failure --timeout 600 -LE campaign || native=$?
log "running the Windows edition's tests under Wine"
ctest --test-dir "$ROOT/build/windows-release" -j "$JOBS" --output-on-failure --timeout 900 -LE campaign || windows=$?
fuzz=0 tsan=0
fuzz_smoke || fuzz=$?
tsan_tests || tsan=$?
echo
log "summary"
printf '  Linux edition:   %s\n' "$(verdict $native)"
printf '  Windows edition: %s\n' "$(verdict $windows)"
printf '  fuzz smoke:      %s\n' "$(verdict $fuzz)"
printf '  ThreadSanitizer: %s\n' "$(verdict $tsan)"
[ $native = 0 ] && [ $windows = 0 ] && [ $fuzz = 0 ] && [ $tsan = 0 ]
