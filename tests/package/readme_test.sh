#!/usr/bin/env bash
# readme_test.sh DEB: the commands of the README that the Debian package installs, run as written.
# Its blocks marked "readme-test: NAME" (the first package, the example project, the CMake
# recipe) are taken from the README and run verbatim, each in an empty folder, with the package's
# files seen at their installed places: /usr of the package's files laid over the system's /usr
# (overlayfs, in a mount namespace of this test's own). Then the packages they made are checked
# and the recipe's install-component package runs under Wine. Needs root; runs inside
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
for name in quick-start example cmake-recipe; do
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

names() {
  "$work/tree/usr/bin/sfxbuild" list "$1" 2>/dev/null |
    sed -nE 's/^.* [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} [0-9A-F]{8} //p' | tr '\n' ' '
}
pkg_expect "quick start: names in hello.exe" "$(names "$work/quick/hello.exe")" "hello.bat "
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
