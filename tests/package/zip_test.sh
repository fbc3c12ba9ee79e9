#!/usr/bin/env bash
# zip_test.sh ZIP HEAD VERSION: the Windows zip holds sfxbuild.exe, sfxhead.exe (the head built),
# sfxhead-console.exe (the console head beside it), README, licence and the example project in
# one folder named like it; unpacked, its sfxbuild.exe reports the version and packs without
# --head under Wine, taking the head beside itself (with --console the console head), and the
# packages made run.
# Runs inside scripts/with-wine.sh.
set -u
. "$(dirname "$0")/lib.sh"
zip=$1 head=$2 version=$3
console_head=$(dirname "$head")/sfxhead-console.exe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

folder=sfxhead-$version-win32
pkg_expect "file name" "$(basename "$zip")" "$folder.zip"
names=$(python3 -c 'import sys, zipfile; print("\n".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$zip")
pkg_expect "names in the zip" "$names" "$folder/LICENSE
$folder/README.md
$folder/examples/
$folder/examples/hello-package/
$folder/examples/hello-package/CMakeLists.txt
$folder/examples/hello-package/hello.c
$folder/examples/hello-package/mingw-i686.cmake
$folder/examples/hello-package/readme.txt
$folder/sfxbuild.exe
$folder/sfxhead-console.exe
$folder/sfxhead.exe"
python3 -m zipfile -e "$zip" "$work/unpacked"
dir=$work/unpacked/$folder
cmp -s "$dir/sfxhead.exe" "$head" || pkg_fail "the zip's sfxhead.exe is not $head"
cmp -s "$dir/sfxhead-console.exe" "$console_head" || pkg_fail "the zip's sfxhead-console.exe is not $console_head"

win() { winepath -w "$1" 2>/dev/null; }
pkg_expect "sfxbuild.exe --version" "$(wine "$dir/sfxbuild.exe" --version </dev/null | tr -d '\r' | head -n 1)" \
  "sfxbuild (sfxhead) $version"
pkg_probe_payload "$work/payload"
wine "$dir/sfxbuild.exe" pack -o "$(win "$work/pkg.exe")" --run 'bin\probe.exe' "$(win "$work/payload")" \
  </dev/null || pkg_fail "sfxbuild.exe pack without --head failed"
echo "  the package made by the zip's sfxbuild.exe, under Wine:"
pkg_run "$work/pkg.exe" "$work" "exit code 0x0000002A (42)" --env SFXPROBE_EXIT=0x2A
pkg_probe_ran "$work"

wine "$dir/sfxbuild.exe" pack --console -o "$(win "$work/console-pkg.exe")" --run 'bin\probe.exe' "$(win "$work/payload")" \
  </dev/null || pkg_fail "sfxbuild.exe pack --console failed"
pkg_begins_with_head "$console_head" "$work/console-pkg.exe" \
  || pkg_fail "the --console package does not begin with the console head"
pkg_expect "sfxbuild.exe list's head" \
  "$(wine "$dir/sfxbuild.exe" list "$(win "$work/console-pkg.exe")" </dev/null | tr -d '\r' | tail -n 1)" "head: console"
echo "  the console package made by the zip's sfxbuild.exe, under Wine:"
pkg_run "$work/console-pkg.exe" "$work" "exit code 0x0000002A (42)" --env SFXPROBE_EXIT=0x2A
pkg_probe_ran "$work"
exit $pkg_status
