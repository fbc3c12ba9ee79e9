#!/usr/bin/env bash
# The main job: builds the head and the builder, packs a small demo payload, runs the joined
# program under Wine with two arguments, and shows what the started program received and saw,
# its exit code passed on, and that nothing was left in the temporary folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ "$(id -u)" = 0 ]; then bash scripts/setup.sh; fi

echo "== building the head (win32) and the builder (host)"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)" --target sfxhead payload_probe sfxlaunch | grep -E "sfxhead.exe:|error" || true
cmake --preset host >/dev/null
cmake --build --preset host -j "$(nproc)" --target sfxbuild >/dev/null

demo=$root/build/demo
rm -rf "$demo"
mkdir -p "$demo/payload/docs/en" "$demo/payload/bin" "$demo/tmp"
echo "Thank you for trying sfxhead." > "$demo/payload/readme.txt"
printf 'Step 1: unpack.\nStep 2: run.\n' > "$demo/payload/docs/en/guide.txt"
# The started program: a small probe that writes down its command line, working directory and
# the files it sees, then exits with the code it is given.
cp build/win32/tests/support/payload_probe.exe "$demo/payload/bin/setup.exe"

echo
echo "== packing: sfxbuild pack -o demo.exe --run bin\\setup.exe payload"
build/host/builder/sfxbuild pack -o "$demo/demo.exe" --run 'bin\setup.exe' \
  --head build/win32/sfxhead/sfxhead.exe "$demo/payload"
ls -l "$demo/demo.exe" | awk '{print "   " $5 " bytes: " $9}'
echo
echo "== sfxbuild list demo.exe"
build/host/builder/sfxbuild list "$demo/demo.exe" | sed 's/^/   /'

echo
echo "== running demo.exe \"hello world\" second under Wine (TMP=build/demo/tmp, exit code asked: 0x2A)"
WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix} scripts/with-wine.sh bash -c '
  w() { winepath -w "$1" 2>/dev/null; }
  wine "$1/build/win32/tests/support/sfxlaunch.exe" --tmp "$(w "$2/tmp")" \
    --env "SFXPROBE_REPORT=$(w "$2/report.txt")" --env SFXPROBE_EXIT=0x2A \
    "$(w "$2/demo.exe")" "hello world" second
' _ "$root" "$demo" | tr -d '\r' | sed 's/^/   /'

echo
echo "== what the started program reported"
tr -d '\r' < "$demo/report.txt" | sed 's/^/   /'
echo
echo "== left in the temporary folder after the run"
left=$(find "$demo/tmp" -mindepth 1 | wc -l)
if [ "$left" = 0 ]; then echo "   nothing"; else find "$demo/tmp" -mindepth 1 | sed 's/^/   /'; exit 1; fi
