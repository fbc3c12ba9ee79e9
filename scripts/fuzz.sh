#!/usr/bin/env bash
# Builds and runs the archive fuzz target (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer).
#   scripts/fuzz.sh [brief]   about a minute, for CI
#   scripts/fuzz.sh long      10 million executions or 30 minutes (SFX_FUZZ_SECONDS), whichever
#                             comes first
#   scripts/fuzz.sh replay    runs only the committed corpus
#   scripts/fuzz.sh unit      runs the unit tests of the portable code (tests/unit, the sizes of
#                             tests/disk) in the same build, under the same sanitizers
# SFX_FUZZ_BUILD names the build folder (default build/fuzz). The committed seeds are copied into
# a working corpus there; new inputs never touch tests/fuzz/corpus. A crash leaves its input as
# crash-* in the build folder and fails the script; the last lines give the executions done.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mode=${1:-brief}
build=${SFX_FUZZ_BUILD:-build/fuzz}

CC=clang CXX=clang++ cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
if [ "$mode" = unit ]; then
  cmake --build "$build" -j "$(nproc)" --target sfxhead_unit disk_format_size >/dev/null
  "$build/unit/sfxhead_unit" --gtest_brief=1
  exec "$build/disk/disk_format_size" --gtest_brief=1
fi
cmake --build "$build" -j "$(nproc)" --target archive_fuzz >/dev/null

fuzzer=$build/archive_fuzz
work=$build/corpus
mkdir -p "$work"
cp -n tests/fuzz/corpus/* "$work"/ 2>/dev/null || true
common=(-dict=tests/fuzz/archive.dict -max_len=4096 -artifact_prefix="$build/" -print_final_stats=1)

case $mode in
  replay) exec "$fuzzer" tests/fuzz/corpus/* ;;
  brief) opts=(-max_total_time=60) ;;
  long) opts=(-runs=10000000 -max_total_time="${SFX_FUZZ_SECONDS:-1800}") ;;
  *) echo "usage: $0 [brief|long|replay|unit]" >&2; exit 2 ;;
esac
log=$build/fuzz-$mode.log
status=0
"$fuzzer" "${common[@]}" "${opts[@]}" "$work" >"$log" 2>&1 || status=$?
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|archive_fuzz:|ERROR|SUMMARY' "$log" || true
if [ $status -ne 0 ]; then
  tail -n 40 "$log" >&2
  echo "fuzz: failed ($mode), see $log" >&2
fi
exit $status
