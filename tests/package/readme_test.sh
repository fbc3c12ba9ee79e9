#!/usr/bin/env bash
# readme_test.sh DEB: the commands of the README that the Debian package installs, run as written.
# Its blocks marked "readme-test: NAME" (the first package, the example project, the CMake
# recipe) are taken from the README and run verbatim, each in an empty folder, with the package's
# files seen at their installed places: /usr of the package's files laid over the system's /usr
# (overlayfs, in a mount namespace of this test's own). The build from source (block
# from-source) runs in a copy of the committed tree, installing into an empty /usr/local of its
# own, and the first package is made again with what it installed. Then the packages they made
# are checked and the recipe's install-component package runs under Wine. Needs root; runs inside
# scripts/with-wine.sh. Exits 77 (skipped) where no private mount namespace can be made: inside a
# chroot "/" is no mount point, and the overlay would then reach the namespace outside.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
deb=$1
if ! unshare --mount --propagation private true 2>/dev/null; then
  echo "  skipped: no private mount namespace can be made here (inside a chroot \"/\" is no mount" \
    "point), and without one the package's /usr laid over the system's would be seen outside" \
    "this test" >&2
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/tree"
readme=$work/tree/usr/share/doc/sfxhead/README.md

# block NAME: the fenced block after the marker line.
block() {
  awk -v marker="<!-- readme-test: $1 -->" '
    $0 == marker { armed = 1; next }
    armed && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$readme"
}
for name in quick-start example cmake-recipe from-source; do
  block "$name" >"$work/$name.txt"
  [ -s "$work/$name.txt" ] || pkg_fail "README has no block marked $name"
done

mkdir -p "$work/quick" "$work/example" "$work/recipe"
cp -r "$work/tree/usr/share/doc/sfxhead/examples/hello-package" "$work/recipe/src"
cp "$work/cmake-recipe.txt" "$work/recipe/src/CMakeLists.txt"
# Each block with bash -e, as typed into a shell that stops at the first failure.
unshare --mount --propagation private bash -c '
  set -u
  work=$1
  mount -t overlay overlay -o "lowerdir=$work/tree/usr:/usr" /usr || exit 9
  status=0
  (cd "$work/quick" && bash -e "$work/quick-start.txt") >"$work/quick.log" 2>&1 || { echo quick-start; status=1; }
  (cd "$work/example" && bash -e "$work/example.txt") >"$work/example.log" 2>&1 || { echo example; status=1; }
  (cmake -S "$work/recipe/src" -B "$work/recipe/build" -DCMAKE_TOOLCHAIN_FILE=mingw-i686.cmake &&
   cmake --build "$work/recipe/build") >"$work/recipe.log" 2>&1 || { echo cmake-recipe; status=1; }
  exit $status
' inner "$work" >"$work/failed.txt"
case $? in
  0) ;;
  9) pkg_fail "could not lay the package's /usr over the system's" ;;
  *) for name in $(cat "$work/failed.txt"); do
       log=$work/${name%%-*}.log
       [ "$name" = cmake-recipe ] && log=$work/recipe.log
       [ "$name" = quick-start ] && log=$work/quick.log
       sed 's/^/    /' "$log" >&2
       pkg_fail "README's block $name failed as written"
     done ;;
esac

# The build from source, as a clean clone makes it: the committed tree in an empty folder, both
# builds and their installs into /usr/local, which is an empty folder of this test's own in a
# mount namespace of its own. The first package is then made again with the sfxbuild installed
# there. Nothing is installed into the system: "sudo" only runs its command (this test runs as
# root) and "apt install" only checks that each package it names is installed.
if git -C "$pkg_project" rev-parse -q --verify HEAD >/dev/null 2>&1; then
  mkdir -p "$work/source" "$work/local" "$work/shims" "$work/quick-local"
  git -C "$pkg_project" archive HEAD | tar -x -C "$work/source"
  printf '#!/bin/sh\nexec "$@"\n' >"$work/shims/sudo"
  cat >"$work/shims/apt" <<'SHIM'
#!/bin/sh
[ "$1" = install ] || { echo "apt: only install is taken here" >&2; exit 2; }
shift
missing=
for package in "$@"; do
  dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
    || missing="$missing $package"
done
[ -z "$missing" ] || { echo "apt: not installed:$missing (scripts/setup.sh installs them)" >&2; exit 1; }
SHIM
  chmod +x "$work/shims/sudo" "$work/shims/apt"
  start=$(date +%s)
  unshare --mount --propagation private bash -c '
    set -u
    work=$1
    mount --bind "$work/local" /usr/local || exit 9
    (cd "$work/source" && PATH=$work/shims:$PATH bash -e "$work/from-source.txt") >"$work/source.log" 2>&1 \
      || exit 1
    (cd "$work/quick-local" && PATH=/usr/local/bin:$PATH bash -e "$work/quick-start.txt") \
      >"$work/quick-local.log" 2>&1 || exit 2
  ' inner "$work"
  case $? in
    0) pkg_note "from-source: built and installed in $(( $(date +%s) - start )) s" ;;
    9) pkg_fail "could not lay an empty folder over /usr/local" ;;
    1) sed 's/^/    /' "$work/source.log" >&2
       pkg_fail "README's block from-source failed as written" ;;
    *) sed 's/^/    /' "$work/quick-local.log" >&2
       pkg_fail "README's block quick-start failed with the sfxbuild built from source" ;;
  esac
  pkg_expect "from-source: the files installed into /usr/local" \
    "$(cd "$work/local" && find . -type f | sort | tr '\n' ' ')" \
    "./bin/sfxbuild ./share/doc/sfxhead/LICENSE ./share/doc/sfxhead/README.md \
./share/doc/sfxhead/examples/hello-package/CMakeLists.txt ./share/doc/sfxhead/examples/hello-package/hello.c \
./share/doc/sfxhead/examples/hello-package/mingw-i686.cmake ./share/doc/sfxhead/examples/hello-package/readme.txt \
./share/man/man1/sfxbuild.1.gz ./share/sfxhead/cmake/sfxheadConfig.cmake \
./share/sfxhead/cmake/sfxheadConfigVersion.cmake ./share/sfxhead/cmake/sfxheadPack.cmake \
./share/sfxhead/sfxhead-console.exe ./share/sfxhead/sfxhead.exe "
  pkg_begins_with_head "$work/local/share/sfxhead/sfxhead.exe" "$work/quick-local/hello.exe" \
    || pkg_fail "from-source: the quick start's hello.exe does not begin with the head installed in /usr/local"
else
  pkg_note "from-source: not run, $pkg_project is no git checkout"
fi

names() {
  "$work/tree/usr/bin/sfxbuild" list "$1" 2>/dev/null |
    sed -nE 's/^.* [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} [0-9A-F]{8} //p' | tr '\n' ' '
}
pkg_expect "quick start: names in hello.exe" "$(names "$work/quick/hello.exe")" "hello.bat "
[ ! -d "$work/source" ] || pkg_expect "quick start with the sfxbuild built from source: names in hello.exe" \
  "$(names "$work/quick-local/hello.exe")" "hello.bat "
grep -q '^run .* hello\.bat$' "$work/quick.log" || pkg_fail "quick start: the list does not show hello.bat to run"
pkg_expect "example: names in hello-build/hello-setup.exe" \
  "$(names "$work/example/hello-build/hello-setup.exe")" "hello.exe readme.txt "
pkg_expect "recipe: names in hello-setup.exe" "$(names "$work/recipe/build/hello-setup.exe")" \
  "hello.exe readme.txt "
pkg_expect "recipe: names in hello-full.exe" "$(names "$work/recipe/build/hello-full.exe")" \
  "bin\\hello.exe readme.txt "
if [ -f "$work/recipe/build/hello-full.exe" ]; then
  echo "  the recipe's hello-full.exe under Wine:"
  pkg_run "$work/recipe/build/hello-full.exe" "$work" "exit code 0x00000000 (0)
box [hello] Hello from inside a self-extracting package."
fi
exit $pkg_status
