#!/usr/bin/env bash
# Runs every test: installs what is missing, builds both presets with warnings as errors, runs the
# native unit tests, then the Windows tests under Wine: this machine's (Debian 12, Wine 8), then
# Debian 13's Wine 10 in a root of its own; finally makes and checks the packages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ "$(id -u)" = 0 ]; then bash scripts/setup.sh; fi
jobs=$(nproc)

cmake --preset host -DSFX_WERROR=ON >/dev/null
cmake --build --preset host -j "$jobs"
cmake --preset win32 -DSFX_WERROR=ON >/dev/null
cmake --build --preset win32 -j "$jobs"

status=0
ctest --preset host -j "$jobs" || status=1
# About a minute of fuzzing the archive stages (clang, libFuzzer, ASan, UBSan).
scripts/fuzz.sh brief || status=1
scripts/fuzz.sh unit || status=1  # the portable unit tests under the same sanitizers
scripts/with-wine.sh ctest --preset win32 -j "$jobs" || status=1
# The same Windows tests under the Wine that current users run; the root is made once (about two
# minutes on a fresh machine) and kept outside the project.
scripts/debian13.sh run scripts/with-wine.sh ctest --preset win32 -j "$jobs" || status=1
scripts/package.sh || status=1
exit $status
