#!/usr/bin/env bash
# Builds and runs the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer): archive_fuzz (the archive stages of a run), res_fuzz and ico_fuzz
# (the builder's readers of --resources and --icon files).
#   scripts/fuzz.sh [brief]   about a minute and a half, for CI: a minute of archive_fuzz, 15 s
#                             of each reader
#   scripts/fuzz.sh long      10 million executions or 30 minutes (SFX_FUZZ_SECONDS) of
#                             archive_fuzz, whichever comes first, and a sixth of that of each
#                             reader
#   scripts/fuzz.sh replay    runs only the committed corpora
#   scripts/fuzz.sh unit      runs the unit tests of the portable code (tests/unit, the sizes of
#                             tests/disk) in the same build, under the same sanitizers
# SFX_FUZZ_BUILD names the build folder (default build/fuzz). The committed seeds
# (tests/fuzz/corpus, corpus-res, corpus-ico) are copied into working corpora there; new inputs
# never touch them. A crash leaves its input as crash-* in the build folder and fails the script;
# the last lines give the executions done.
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
cmake --build "$build" -j "$(nproc)" --target archive_fuzz res_fuzz ico_fuzz >/dev/null

seconds=${SFX_FUZZ_SECONDS:-1800}
case $mode in
  replay|brief|long) ;;
  *) echo "usage: $0 [brief|long|replay|unit]" >&2; exit 2 ;;
esac

status=0
# run TARGET SEEDS BRIEF_SECONDS LONG_SECONDS EXTRA_OPTION...
run() {
  local target=$1 seeds=$2 brief=$3 long=$4
  shift 4
  local fuzzer=$build/$target work=$build/corpus-$target opts
  if [ "$mode" = replay ]; then
    "$fuzzer" "$seeds"/* || status=1
    return
  fi
  mkdir -p "$work"
  cp -n "$seeds"/* "$work"/ 2>/dev/null || true
  case $mode in
    brief) opts=(-max_total_time="$brief") ;;
    long) opts=(-runs=10000000 -max_total_time="$long") ;;
  esac
  local log=$build/fuzz-$target-$mode.log rc=0
  "$fuzzer" -max_len=4096 -artifact_prefix="$build/" -print_final_stats=1 "$@" "${opts[@]}" "$work" \
    >"$log" 2>&1 || rc=$?
  echo "$target:"
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|_fuzz:|ERROR|SUMMARY' "$log" || true
  if [ $rc -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "fuzz: $target failed ($mode), see $log" >&2
    status=$rc
  fi
}
run archive_fuzz tests/fuzz/corpus 60 "$seconds" -dict=tests/fuzz/archive.dict
run res_fuzz tests/fuzz/corpus-res 15 $((seconds / 6))
run ico_fuzz tests/fuzz/corpus-ico 15 $((seconds / 6))
exit $status
