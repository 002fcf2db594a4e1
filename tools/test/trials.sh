#!/usr/bin/env bash
# `./x trials [N]`: the kill-and-rerun campaign outside the test run (the
# tests labelled `campaign`): N killed installs and updates and N killed
# settlings per edition (default 50), the Windows edition's under Wine.
set -euo pipefail
# shellcheck source=tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

trials=${1:-50} native=0 windows=0
bash "$ROOT/tools/setup/setup.sh"
start_services
trap stop_services EXIT
bash "$ROOT/tools/build/build.sh" linux-debug windows-release
export ZUNDEL_CRASH_TRIALS=$trials ZUNDEL_SETTLE_TRIALS=$trials
log "$trials + $trials kill-and-rerun trials, Linux edition"
ctest --test-dir "$ROOT/build/linux-debug" -L campaign -V || native=$?
log "$trials + $trials kill-and-rerun trials, Windows edition under Wine"
ctest --test-dir "$ROOT/build/windows-release" -L campaign -V || windows=$?
printf '  Linux edition:   %s\n' "$(verdict $native)"
printf '  Windows edition: %s\n' "$(verdict $windows)"
[ $native = 0 ] && [ $windows = 0 ]
