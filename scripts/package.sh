#!/usr/bin/env bash
# package.sh: makes the packages under build/packages, then checks them (tests/package/):
#   sfxhead_VERSION_amd64.deb   CPack's DEB generator over a host build made with Debian's build
#                               flags (build/package-host), carrying the win32 build's head
#   sfxhead-VERSION-win32.zip   CPack's ZIP generator over the win32 build
# The checks: the .deb's fields, files and lintian; its install into a fresh Debian 12 root,
# where sfxbuild packs without --head, lists and extracts; the zip's files and its sfxbuild.exe
# under Wine; the example project built against the packaged tree; the README's commands run as
# written against the packaged files. Every package made runs under Wine.
#
# scripts/test.sh runs it after the builds and tests; on its own it builds what it needs.
# Needs root (the Debian 12 root). SFX_DISPLAY as for scripts/with-wine.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
out=$root/build/packages
win32=$root/build/win32
host=$root/build/package-host

echo "== package: builds"
[ -f "$win32/CMakeCache.txt" ] || cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs" --target sfxhead sfxhead_console sfxbuild sfxlaunch payload_probe >/dev/null
# Debian's flags for hardened programs (fortified functions, stack protector, relro, bindnow),
# as a Debian build with every hardening option uses them; the build type None adds nothing of
# CMake's own.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=None -DSFX_TESTS=OFF -DSFX_WERROR=ON \
  -DCMAKE_C_FLAGS="$(flags CFLAGS) $(flags CPPFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DSFX_DEBIAN=ON -DSFX_HEAD_EXE="$win32/sfxhead/sfxhead.exe" \
  -DSFX_CONSOLE_HEAD_EXE="$win32/sfxhead/sfxhead-console.exe" >/dev/null
cmake --build "$host" -j "$jobs" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$host/CMakeCache.txt")

echo "== package: CPack"
rm -rf "$out"
mkdir -p "$out"
(cd "$host" && cpack -G DEB -B "$out/cpack-deb" >/dev/null)
(cd "$win32" && cpack -G ZIP -B "$out/cpack-zip" >/dev/null)
mv "$out"/cpack-deb/*.deb "$out"/cpack-zip/*.zip "$out/"
rm -rf "$out/cpack-deb" "$out/cpack-zip"
ls -l "$out" | awk 'NR > 1 {print "   " $5 " bytes: " $9}'
deb=$out/sfxhead_${version}_amd64.deb
zip=$out/sfxhead-${version}-win32.zip

status=0
# A check that exits 77 could not run here and says why; it fails nothing.
check() {
  echo "== package: $*"
  local result=0
  "$@" || result=$?
  case $result in
    0) ;;
    77) echo "== package: skipped: $*" ;;
    *) status=1 ;;
  esac
}
check bash tests/package/deb_test.sh "$deb" "$win32/sfxhead/sfxhead.exe" "$version"
export SFX_WIN32_BUILD=$win32
check scripts/with-wine.sh bash tests/package/install_test.sh "$deb" "$version"
check scripts/with-wine.sh bash tests/package/zip_test.sh "$zip" "$win32/sfxhead/sfxhead.exe" "$version"
check scripts/with-wine.sh bash tests/package/example_test.sh "$deb"
check scripts/with-wine.sh bash tests/package/readme_test.sh "$deb"
exit $status
