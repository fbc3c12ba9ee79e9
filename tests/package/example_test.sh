#!/usr/bin/env bash
# example_test.sh DEB: the CMake package as installed by the Debian package (its files unpacked
# into a folder): the example it carries, cross-built with its mingw toolchain (which looks for
# packages below the target's root only), makes hello-setup.exe, which runs under Wine; a native
# project makes a package of each kind of payload sfxhead_add_package takes (targets and files,
# a folder, an install component, a folder filled by the build) through a first build, a build
# without change, a changed file, a file made read-only and a renamed target, and one with the
# console head (CONSOLE); the staging folders go once a pack is done and stay when it failed; a
# tree without the head is refused at find_package. Runs inside scripts/with-wine.sh.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
deb=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/tree"
prefix=$work/tree/usr
# The example as the package installs it, toolchain file named relative to its folder.
example=$prefix/share/doc/sfxhead/examples/hello-package

# sfxbuild is a program of the build machine: an emulator that always fails shows that it is not
# run through CMAKE_CROSSCOMPILING_EMULATOR.
if cmake -S "$example" -B "$work/hello" -G Ninja -DCMAKE_TOOLCHAIN_FILE=mingw-i686.cmake \
     -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CROSSCOMPILING_EMULATOR=/bin/false >"$work/hello.log" 2>&1 &&
   cmake --build "$work/hello" >>"$work/hello.log" 2>&1; then
  pkg_expect "examples/hello-package: names in hello-setup.exe" \
    "$("$prefix/bin/sfxbuild" list "$work/hello/hello-setup.exe" |
       sed -nE 's/^.* [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} [0-9A-F]{8} //p' | tr '\n' ' ')" \
    "hello.exe readme.txt "
  cmake --build "$work/hello" >"$work/hello-again.log" 2>&1
  grep -q 'no work to do' "$work/hello-again.log" \
    || { cat "$work/hello-again.log" >&2; pkg_fail "examples/hello-package: a build without a change did work"; }
  echo "  examples/hello-package: hello-setup.exe under Wine:"
  pkg_run "$work/hello/hello-setup.exe" "$work" "exit code 0x00000000 (0)
box [hello] Hello from inside a self-extracting package."
else
  cat "$work/hello.log" >&2
  pkg_fail "examples/hello-package did not build"
fi

# The native project: four packages, one for each way of naming a payload (see its
# CMakeLists.txt). Each must hold exactly what the call names, be made again when an input
# changed, and be left alone when nothing did.
pkg_probe_payload "$work/payload"
native=$work/native
names() {
  "$prefix/bin/sfxbuild" list "$native/out/$1.exe" |
    sed -nE 's/^.* [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} [0-9A-F]{8} //p' | tr '\n' ' '
}
# expect_names WHEN PACKAGE:NAMES...
expect_names() {
  local when=$1 case
  shift
  for case in "$@"; do
    pkg_expect "native project, $when: names in ${case%%:*}.exe" "$(names "${case%%:*}")" "${case#*:}"
  done
}
times() { stat -c '%y %n' "$native"/out/{files,native,component,native-console}.exe; }
build() { cmake --build "$native" >>"$work/native.log" 2>&1 || pkg_fail "native project: the build $1 failed"; }
if cmake -S "$here/native-project" -B "$native" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
     -DSFX_TEST_PAYLOAD="$work/payload" >"$work/native.log" 2>&1 &&
   cmake --build "$native" >>"$work/native.log" 2>&1; then
  expect_names "first build" \
    'files:hello probe.exe readme.txt ' \
    'native:bin\probe.exe docs\readme.txt hello ' \
    'component:bin\probe.exe docs\readme.txt tools\hello ' \
    'filled:bin\probe.exe docs\readme.txt '
  "$prefix/bin/sfxbuild" list "$native/out/native.exe" | grep -q '  28 .* docs\\readme.txt$' \
    || pkg_fail "native project: native.exe lacks the 28 bytes of docs\\readme.txt"

  # filled.exe is left out: the custom target that fills its folder gives the files new times
  # at every build, which the package stores.
  before=$(times)
  sleep 1
  build "without a change"
  pkg_expect "native project: packages made again by a build without a change" "$(times)" "$before"

  echo "a longer text than before" >"$work/payload/docs/readme.txt"
  build "after one file changed"
  for package in files native component filled; do
    "$prefix/bin/sfxbuild" list "$native/out/$package.exe" | grep -q '  26 .*readme\.txt$' \
      || pkg_fail "native project: $package.exe was not made again after readme.txt changed"
  done

  # A staged file's read-only bit alone: chmod changes no content and no time. The install rules
  # give their files the default permissions, so component.exe stays as it was.
  chmod a-w "$work/payload/docs/readme.txt"
  build "after a chmod a-w"
  for package in native native-console; do
    "$prefix/bin/sfxbuild" list "$native/out/$package.exe" | grep -q ' 00000021 docs\\readme\.txt$' \
      || pkg_fail "native project: $package.exe was not made again with docs\\readme.txt read-only"
  done
  before=$(times)
  sleep 1
  build "again after the chmod"
  pkg_expect "native project: packages made again by a second build after the chmod" "$(times)" "$before"

  # The staging folders are gone after a successful pack; a failed one keeps its payload, named
  # in the message.
  pkg_expect "native project: staging folders left after the builds" \
    "$(cd "$native" && find . -path '*/CMakeFiles/sfxhead/*/payload')" ""
  if cmake --build "$native" --target broken_pkg >"$work/broken.log" 2>&1; then
    pkg_fail "native project: broken.exe, whose RUN names no stored file, was made"
  else
    stage=$native/CMakeFiles/sfxhead/broken_pkg/payload
    # CMake wraps the lines of an error message.
    tr '\n' ' ' <"$work/broken.log" | tr -s ' ' | grep -qF "the payload it was given is left in $stage" \
      || { cat "$work/broken.log" >&2; pkg_fail "native project: the failed pack does not name its staging folder"; }
    pkg_expect "native project: the failed pack's staging folder" \
      "$(cd "$stage" 2>/dev/null && find . -type f | sort | tr '\n' ' ')" "./bin/probe.exe ./docs/readme.txt "
    [ ! -e "$native/out/broken.exe" ] || pkg_fail "native project: the failed pack left out/broken.exe"
  fi

  cmake -S "$here/native-project" -B "$native" -DSFX_TEST_APP=greeter >>"$work/native.log" 2>&1 \
    || pkg_fail "native project: the reconfigure failed"
  build "after the target's rename"
  expect_names "after renaming the target hello to greeter" \
    'files:greeter probe.exe readme.txt ' \
    'native:bin\probe.exe docs\readme.txt greeter ' \
    'component:bin\probe.exe docs\readme.txt tools\greeter '

  echo "  native project: out/native.exe under Wine:"
  pkg_run "$native/out/native.exe" "$work" "exit code 0x00000007 (7)" --env SFXPROBE_EXIT=7
  pkg_expect "native project: the CONSOLE package's head" \
    "$("$prefix/bin/sfxbuild" list "$native/out/native-console.exe" | tail -n 1)" "head: console"
  pkg_expect "native project: the package's head" \
    "$("$prefix/bin/sfxbuild" list "$native/out/native.exe" | tail -n 1)" "head: windowed"
  echo "  native project: out/native-console.exe under Wine:"
  pkg_run "$native/out/native-console.exe" "$work" "exit code 0x00000007 (7)" --env SFXPROBE_EXIT=7
  [ "$pkg_status" = 0 ] || cat "$work/native.log" >&2
else
  cat "$work/native.log" >&2
  pkg_fail "the native project did not build"
fi

# A corner caption for the console head, which has no window: refused when configuring.
mkdir -p "$work/captioned"
printf 'x' >"$work/captioned/run.exe"
printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(captioned NONE)' \
  'find_package(sfxhead REQUIRED)' \
  'sfxhead_add_package(OUTPUT out.exe RUN run.exe FILES run.exe CONSOLE CAPTION Setup)' \
  >"$work/captioned/CMakeLists.txt"
if cmake -S "$work/captioned" -B "$work/captioned/build" -DCMAKE_PREFIX_PATH="$prefix" \
     >"$work/captioned.log" 2>&1; then
  pkg_fail "sfxhead_add_package took CAPTION with CONSOLE"
else
  grep -q 'CAPTION is the progress window' "$work/captioned.log" ||
    { cat "$work/captioned.log" >&2; pkg_fail "no reason given for CAPTION with CONSOLE"; }
fi

rm "$prefix/share/sfxhead/sfxhead.exe"
if cmake -S "$here/native-project" -B "$work/headless" -DCMAKE_PREFIX_PATH="$prefix" \
     -DSFX_TEST_PAYLOAD="$work/payload" >"$work/headless.log" 2>&1; then
  pkg_fail "find_package(sfxhead) accepted a tree without the head"
else
  grep -q 'sfxhead.exe is missing' "$work/headless.log" || { cat "$work/headless.log" >&2; pkg_fail "no reason given for the missing head"; }
fi
exit $pkg_status
