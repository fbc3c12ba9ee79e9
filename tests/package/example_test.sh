#!/usr/bin/env bash
# example_test.sh DEB: the CMake package as installed by the Debian package (its files unpacked
# into a folder): examples/hello-package cross-built with its mingw toolchain (which looks for
# packages below the target's root only) makes hello-setup.exe, which runs under Wine; a native
# project packs a payload filled by a custom target and packs it afresh when the payload changes,
# with the windowed head and with the console head (CONSOLE);
# a tree without the head is refused at find_package. Runs inside scripts/with-wine.sh.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
deb=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/tree"
prefix=$work/tree/usr
example=$pkg_project/examples/hello-package

# sfxbuild is a program of the build machine: an emulator that always fails shows that it is not
# run through CMAKE_CROSSCOMPILING_EMULATOR.
if cmake -S "$example" -B "$work/hello" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$example/mingw-i686.cmake" \
     -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CROSSCOMPILING_EMULATOR=/bin/false >"$work/hello.log" 2>&1 &&
   cmake --build "$work/hello" >>"$work/hello.log" 2>&1; then
  echo "  examples/hello-package: hello-setup.exe under Wine:"
  pkg_run "$work/hello/hello-setup.exe" "$work" "exit code 0x00000000 (0)
box [hello] Hello from inside a self-extracting package."
else
  cat "$work/hello.log" >&2
  pkg_fail "examples/hello-package did not build"
fi

pkg_probe_payload "$work/payload"
native=$work/native
if cmake -S "$here/native-project" -B "$native" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
     -DSFX_TEST_PAYLOAD="$work/payload" >"$work/native.log" 2>&1 &&
   cmake --build "$native" >>"$work/native.log" 2>&1; then
  "$prefix/bin/sfxbuild" list "$native/out/native.exe" | grep -q '  28 .* docs\\readme.txt$' \
    || pkg_fail "native project: the package lacks docs\\readme.txt"
  echo "a longer text than before" >"$work/payload/docs/readme.txt"
  cmake --build "$native" >>"$work/native.log" 2>&1
  "$prefix/bin/sfxbuild" list "$native/out/native.exe" | grep -q '  26 .* docs\\readme.txt$' \
    || pkg_fail "native project: the package was not made afresh after the payload changed"
  echo "  native project: out/native.exe under Wine:"
  pkg_run "$native/out/native.exe" "$work" "exit code 0x00000007 (7)" --env SFXPROBE_EXIT=7
  pkg_expect "native project: the CONSOLE package's head" \
    "$("$prefix/bin/sfxbuild" list "$native/out/native-console.exe" | tail -n 1)" "head: console"
  pkg_expect "native project: the package's head" \
    "$("$prefix/bin/sfxbuild" list "$native/out/native.exe" | tail -n 1)" "head: windowed"
  echo "  native project: out/native-console.exe under Wine:"
  pkg_run "$native/out/native-console.exe" "$work" "exit code 0x00000007 (7)" --env SFXPROBE_EXIT=7
else
  cat "$work/native.log" >&2
  pkg_fail "the native project did not build"
fi

rm "$prefix/share/sfxhead/sfxhead.exe"
if cmake -S "$here/native-project" -B "$work/headless" -DCMAKE_PREFIX_PATH="$prefix" \
     -DSFX_TEST_PAYLOAD="$work/payload" >"$work/headless.log" 2>&1; then
  pkg_fail "find_package(sfxhead) accepted a tree without the head"
else
  grep -q 'sfxhead.exe is missing' "$work/headless.log" || { cat "$work/headless.log" >&2; pkg_fail "no reason given for the missing head"; }
fi
exit $pkg_status
