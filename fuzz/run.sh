#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer and
# runs each for SECONDS (default 60) on a copy of its seed corpus. Prints each target's
# executions and findings; exits non-zero when any target found a crash.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
found=0
for target in text_line command_tail score_line; do
  mkdir -p "$work/$target/corpus" "$work/$target/findings"
  cp "fuzz/corpus/$target/"* "$work/$target/corpus/"
  status=0
  TMPDIR="$work" "build-fuzz/${target}_fuzzer" -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$work/$target/findings/" "$work/$target/corpus" \
    >"$work/$target/log" 2>&1 || status=$?
  runs=$(grep -m1 'stat::number_of_executed_units' "$work/$target/log" | awk '{print $2}')
  findings=$(find "$work/$target/findings" -type f | wc -l)
  echo "$target: ${runs:-0} executions in ${seconds}s, $findings findings (exit $status)"
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    found=1
    tail -40 "$work/$target/log"
    mkdir -p build-fuzz/findings && cp -r "$work/$target/findings" "build-fuzz/findings/$target"
  fi
done
exit "$found"
