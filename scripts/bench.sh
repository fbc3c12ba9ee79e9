#!/usr/bin/env bash
# bench.sh [--publish | --what-if] [bench.py options]: the benchmark. Builds the head, the
# builder and the benchmark programs in build/bench-host and build/bench-win32, generates the
# payloads under build/bench/, runs every scenario under Wine on its own Xvfb display, and writes
# the table (table.md), the README section (RESULTS.md), the raw figures (results.json) and the
# chart (bench.png) to build/bench/out/.
#   --publish  also copies the README section to bench/RESULTS.md and the chart to docs/bench.png
#   --what-if  instead times variants of the head that each leave one thing out
#              (bench/what_if.py; needs the payloads of an earlier run with --keep)
# Takes several minutes and about 6 GiB of disk while it runs; not part of scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
publish=0
whatif=0
if [ "${1:-}" = --publish ]; then publish=1; shift; fi
if [ "${1:-}" = --what-if ]; then whatif=1; shift; fi
if [ "$(id -u)" = 0 ]; then bash scripts/setup.sh; fi

host=build/bench-host
win=build/bench-win32
cmake --preset host -B "$host" >/dev/null
cmake --build "$host" --target sfxbuild bytesum_bench
cmake --preset win32 -B "$win" >/dev/null
cmake --build "$win" --target sfxhead bench_quit bench_window bytesum_bench_head bench_wine_costs bench_paint_cost

out=build/bench/out
export WINEPREFIX=${WINEPREFIX:-$root/build/bench-prefix}
if [ "$whatif" = 1 ]; then
  exec scripts/with-wine.sh python3 bench/what_if.py --sfxbuild "$host/builder/sfxbuild" \
    --work build/bench --out "$out" "$@"
fi
scripts/with-wine.sh python3 bench/bench.py \
  --sfxbuild "$host/builder/sfxbuild" --head "$win/sfxhead/sfxhead.exe" \
  --quit "$win/bench/quit.exe" --window "$win/bench/window.exe" \
  --bytesum-bench "$host/bench/bytesum_bench" --head-bytesum-bench "$win/bench/bytesum_bench_head.exe" \
  --wine-costs "$win/bench/wine_costs.exe" --paint-cost "$win/bench/paint_cost.exe" \
  --work build/bench --out "$out" "$@"

if [ "$publish" = 1 ]; then
  mkdir -p docs
  cp "$out/RESULTS.md" bench/RESULTS.md
  cp "$out/bench.png" docs/bench.png
fi
