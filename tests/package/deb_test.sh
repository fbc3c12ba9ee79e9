#!/usr/bin/env bash
# deb_test.sh DEB HEAD VERSION: the Debian package as built: its name, control fields and files,
# a clean lintian run (no errors, no warnings), the heads it carries (HEAD and the console head
# beside it) and the version it reports.
set -u
. "$(dirname "$0")/lib.sh"
deb=$1 head=$2 version=$3
console_head=$(dirname "$head")/sfxhead-console.exe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pkg_expect "file name" "$(basename "$deb")" "sfxhead_${version}_amd64.deb"
field() { dpkg-deb -f "$deb" "$1"; }
pkg_expect "Package" "$(field Package)" sfxhead
pkg_expect "Version" "$(field Version)" "$version"
pkg_expect "Architecture" "$(field Architecture)" amd64
# Found by dpkg-shlibdeps from what sfxbuild links: the C and C++ runtimes.
depends=$(field Depends)
for lib in libc6 libgcc-s1 libstdc++6; do
  grep -Eq "(^|, )${lib//+/\\+} \(>= [^)]+\)" <<<"$depends" || pkg_fail "Depends lacks $lib: $depends"
done

# Regular files with their modes, and the folders that hold them.
files=$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ {print $1, $6}' | sort)
expected="-rw-r--r-- ./usr/share/doc/sfxhead/README.md
-rw-r--r-- ./usr/share/doc/sfxhead/changelog.gz
-rw-r--r-- ./usr/share/doc/sfxhead/copyright
-rw-r--r-- ./usr/share/doc/sfxhead/examples/hello-package/CMakeLists.txt
-rw-r--r-- ./usr/share/doc/sfxhead/examples/hello-package/hello.c
-rw-r--r-- ./usr/share/doc/sfxhead/examples/hello-package/mingw-i686.cmake
-rw-r--r-- ./usr/share/doc/sfxhead/examples/hello-package/readme.txt
-rw-r--r-- ./usr/share/man/man1/sfxbuild.1.gz
-rw-r--r-- ./usr/share/sfxhead/cmake/sfxheadConfig.cmake
-rw-r--r-- ./usr/share/sfxhead/cmake/sfxheadConfigVersion.cmake
-rw-r--r-- ./usr/share/sfxhead/cmake/sfxheadPack.cmake
-rw-r--r-- ./usr/share/sfxhead/sfxhead-console.exe
-rw-r--r-- ./usr/share/sfxhead/sfxhead.exe
-rwxr-xr-x ./usr/bin/sfxbuild"
pkg_expect "files" "$files" "$expected"
owners=$(dpkg-deb -c "$deb" | awk '{print $2}' | sort -u)
pkg_expect "owners" "$owners" "root/root"

dpkg-deb -x "$deb" "$work/tree"
cmp -s "$work/tree/usr/share/sfxhead/sfxhead.exe" "$head" || pkg_fail "the packaged head is not $head"
cmp -s "$work/tree/usr/share/sfxhead/sfxhead-console.exe" "$console_head" \
  || pkg_fail "the packaged console head is not $console_head"
pkg_expect "sfxbuild --version" "$("$work/tree/usr/bin/sfxbuild" --version | head -n 1)" \
  "sfxbuild (sfxhead) $version"
! readelf -S "$work/tree/usr/bin/sfxbuild" | grep -q '\.symtab' || pkg_fail "sfxbuild is not stripped"

# Lintian prints every tag it finds; errors and warnings fail the test. Run as root it warns
# about that on standard error, which is not about the package.
echo "  lintian:"
lintian --fail-on error,warning --display-info "$deb" 2> >(grep -v 'root privileges' >&2) \
  | sed 's/^/    /'
[ "${PIPESTATUS[0]}" = 0 ] || pkg_fail "lintian found errors or warnings"
exit $pkg_status
