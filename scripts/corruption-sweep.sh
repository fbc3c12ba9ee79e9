#!/usr/bin/env bash
# The full corruption sweep under Wine: a package of three entries cut at every length of its
# archive and given 2,500 random byte flips (options are passed on to corruption_sweep.exe, e.g.
# --flips 5000 --seed 7 --jobs 2). Every run must end normally or in one message box with exit
# code -1 within 30 s, and leave its temporary folder empty. Prints the figures; exits non-zero
# when a case failed.
#   SFX_SWEEP_BUILD   the win32 build folder (default build/win32; built here if needed)
#   WINEPREFIX, SFX_DISPLAY as for scripts/with-wine.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${SFX_SWEEP_BUILD:-build/win32}
[ -f "$build/CMakeCache.txt" ] || cmake --preset win32 -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target corruption_sweep >/dev/null
exec scripts/with-wine.sh wine "$build/tests/hardening/corruption_sweep.exe" "$@"
