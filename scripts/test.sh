#!/usr/bin/env bash
# Runs every test: installs what is missing, builds both presets with warnings as errors, runs the
# native unit tests, then the Windows tests under Wine: this machine's (Debian 12, Wine 8), then
# Debian 13's Wine 10 in a root of its own; finally makes and checks the packages.
#
#   scripts/test.sh              every test, once
#   scripts/test.sh --repeat N   after the build, only the Windows tests, N rounds under each Wine
#                                with -j $(nproc); stops at the first round that fails, naming the
#                                Wine, the round and the failed tests
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
repeat=0
case "${1:-}" in
  "") ;;
  --repeat)
    [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [--repeat N]" >&2; exit 2; }
    repeat=$2 ;;
  *) echo "usage: $0 [--repeat N]" >&2; exit 2 ;;
esac
if [ "$(id -u)" = 0 ]; then bash scripts/setup.sh; fi
jobs=$(nproc)

cmake --preset host -DSFX_WERROR=ON >/dev/null
cmake --build --preset host -j "$jobs"
cmake --preset win32 -DSFX_WERROR=ON >/dev/null
cmake --build --preset win32 -j "$jobs"

# The Windows tests under Wine 8 (this machine's) and Wine 10 (Debian 13's root; made once, about
# two minutes on a fresh machine, and kept outside the project).
windows_tests() {
  case "$1" in
    8) scripts/with-wine.sh ctest --preset win32 -j "$jobs" "${@:2}" ;;
    10) scripts/debian13.sh run scripts/with-wine.sh ctest --preset win32 -j "$jobs" "${@:2}" ;;
  esac
}

if [ "$repeat" -gt 0 ]; then
  for round in $(seq 1 "$repeat"); do
    for wine in 8 10; do
      log=$root/build/repeat-wine$wine.log
      start=$(date +%s)
      if ! windows_tests "$wine" >"$log" 2>&1; then
        echo "repeat: round $round of $repeat failed under Wine $wine (log: $log)" >&2
        sed -n '/The following tests FAILED/,$p' "$log" >&2
        exit 1
      fi
      echo "repeat: round $round of $repeat, Wine $wine: $(grep -E '^[0-9]+% tests passed' "$log") ($(( $(date +%s) - start )) s)"
    done
  done
  exit 0
fi

status=0
ctest --preset host -j "$jobs" || status=1
# About a minute of fuzzing the archive stages (clang, libFuzzer, ASan, UBSan).
scripts/fuzz.sh brief || status=1
scripts/fuzz.sh unit || status=1  # the portable unit tests under the same sanitizers
windows_tests 8 || status=1
windows_tests 10 || status=1
scripts/package.sh || status=1
exit $status
