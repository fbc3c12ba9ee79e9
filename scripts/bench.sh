#!/usr/bin/env bash
# bench.sh [--publish] [--what-if] [--wine 8|10|both] [measure options]: the benchmark.
#
# Builds the head, the builder and the benchmark programs (build/bench-host, build/bench-win32),
# generates the payloads and makes every package once under build/bench/ (bench.py prepare: ours,
# C's also with the console head, the floor's, two NSIS installers from this machine's makensis,
# makeself), then times them under
# Debian 12's Wine 8 on this machine and under Debian 13's Wine 10 in the root of
# scripts/debian13.sh, each on its own Xvfb display and prefix (bench.py measure), and writes the
# tables (table.md), the README section (RESULTS.md), the raw figures (results-wine*.json) and the
# chart (bench.png) to build/bench/out/ (bench.py report).
#   --publish      also copies the README section to bench/RESULTS.md and the chart to
#                  docs/bench.png, and replaces the table in README.md
#   --what-if      also times B with a head that skips the refresh and with no X display, for
#                  the breakdown of B's time (measurements only)
#   --baseline REF also packs every payload with the head of git commit REF and times it in the
#                  same rounds: the package before and after a change
#   --wine 8|10    only that Wine (default: both, 8 first)
#   --report-only  measures nothing: remakes the tables, section and chart from the raw figures
#                  of the last run (with --publish, publishes them)
# Other options go to bench.py measure (--rounds, --short-rounds, --only, ...).
# SFX_DISPLAY picks the X display number (default 121). Takes about a quarter of an hour and
# 1 GiB of disk; not part of scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
publish=0
report_only=0
whatif=()
baseline=()
wines=(8 10)
while [ $# -gt 0 ]; do
  case "$1" in
    --publish) publish=1; shift ;;
    --what-if) whatif=(--what-if); shift ;;
    --baseline) [ -n "${2:-}" ] || { echo "bench: --baseline takes a git commit" >&2; exit 2; }
      baseline=(--baseline "$2"); shift 2 ;;
    --report-only) report_only=1; shift ;;
    --wine)
      case "${2:-}" in
        8) wines=(8) ;; 10) wines=(10) ;; both) wines=(8 10) ;;
        *) echo "bench: --wine takes 8, 10 or both" >&2; exit 2 ;;
      esac
      shift 2 ;;
    *) break ;;
  esac
done
work=$root/build/bench
out=$work/out
results=()
for w in "${wines[@]}"; do results+=("$out/results-wine$w.json"); done
publish_results() {
  local readme=()
  [ "$publish" = 1 ] && readme=(--readme README.md)
  python3 bench/bench.py report --work "$work" --out "$out" --notes bench/notes.md \
    "${readme[@]}" "${results[@]}"
  if [ "$publish" = 1 ]; then
    mkdir -p docs
    cp "$out/RESULTS.md" bench/RESULTS.md
    cp "$out/bench.png" docs/bench.png
  fi
}
if [ "$report_only" = 1 ]; then publish_results; exit 0; fi
if [ "$(id -u)" = 0 ]; then bash scripts/setup.sh; fi

host=build/bench-host
win=build/bench-win32
cmake --preset host -B "$host" >/dev/null
cmake --build "$host" -j2 --target sfxbuild bytesum_bench
cmake --preset win32 -B "$win" >/dev/null
cmake --build "$win" -j2 --target sfxhead sfxhead_console bench_quit bench_window bench_floor bytesum_bench_head \
  bench_wine_costs bench_paint_cost

mkdir -p "$out"
python3 bench/bench.py prepare --sfxbuild "$host/builder/sfxbuild" \
  --head "$win/sfxhead/sfxhead.exe" --console-head "$win/sfxhead/sfxhead-console.exe" --floor "$win/bench/floor.exe" --quit "$win/bench/quit.exe" \
  --window "$win/bench/window.exe" --bytesum-bench "$host/bench/bytesum_bench" \
  --work "$work" "${whatif[@]}" "${baseline[@]}"

export SFX_DISPLAY=${SFX_DISPLAY:-121}
measure=(python3 bench/bench.py measure --work "$work" --out "$out"
         --wine-costs "$root/$win/bench/wine_costs.exe" --paint-cost "$root/$win/bench/paint_cost.exe"
         --head-bytesum-bench "$root/$win/bench/bytesum_bench_head.exe" "${whatif[@]}" "$@")
for w in "${wines[@]}"; do
  rm -f "$out/results-wine$w.json"
  if [ "$w" = 8 ]; then
    WINEPREFIX=$root/build/bench-prefix scripts/with-wine.sh "${measure[@]}" --tag wine8
  else
    # Its own prefix: one that Wine 10 has used is upgraded and no longer fit for Wine 8.
    SFX_DEBIAN13_PREFIX=$root/build/bench-prefix-debian13 \
      scripts/debian13.sh run scripts/with-wine.sh "${measure[@]}" --tag wine10
  fi
done
publish_results
