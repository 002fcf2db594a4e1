#!/usr/bin/env bash
# `./x fuzz [SECONDS [RUNS [TARGET...]]]`: builds the fuzz targets and runs
# each (or the ones named) for SECONDS (default 60) or RUNS executions,
# whichever ends first, growing the corpora in $ZUNDEL_CACHE/fuzz/corpus.
# `x fuzz` runs setup first when its inputs changed.
set -euo pipefail
# shellcheck source=tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

seconds=${1:-60} runs=${2:-0} failed=0
shift $(($# < 2 ? $# : 2))
targets=${*:-$(fuzz_targets)}
fuzz_build
logs=$ZUNDEL_CACHE/fuzz/logs
mkdir -p "$logs"
# shellcheck disable=SC2086,SC2116  # the targets on one line
log "fuzzing for $seconds s$([ "$runs" = 0 ] || echo " or $runs executions") each: $(echo $targets)" \
  "(corpora in $ZUNDEL_CACHE/fuzz/corpus)"
for name in $targets; do
  status=0
  # shellcheck disable=SC2046  # no option, or one
  fuzz_run "$name" "$ZUNDEL_CACHE/fuzz/corpus/$name" "$logs/$name.log" -max_total_time="$seconds" \
    $([ "$runs" = 0 ] || echo "-runs=$runs") || status=$?
  fuzz_report "$name" "$logs/$name.log" $status
  [ $status = 0 ] || failed=1
done
exit $failed
