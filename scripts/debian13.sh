#!/usr/bin/env bash
# debian13.sh: a Debian 13 (trixie) root with its Wine 10, wine32 and Xvfb, for running the
# already-built Windows tests and benchmarks under the Wine that current users run.
#
#   scripts/debian13.sh setup          makes the root once (debootstrap, then apt), reused after
#   scripts/debian13.sh run CMD [ARG]  runs CMD inside as root, with this project mounted at the
#                                      same path, so build trees and their absolute paths work
#   scripts/debian13.sh remove         unmounts and deletes the root
#
# Inside, Wine uses its own prefix (SFX_DEBIAN13_PREFIX, default build/wineprefix-debian13): a
# prefix that Wine 10 has used is upgraded and no longer fit for Wine 8.
#
# Needs root. The root lives in SFX_DEBIAN13_ROOT (default /var/cache/sfxhead/debian13), outside
# the project, so that the project can be mounted into it. Packages come from the mirror that
# this machine's own apt sources name.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/.." && pwd)
root=${SFX_DEBIAN13_ROOT:-/var/cache/sfxhead/debian13}

# What the Windows tests and the benchmarks use inside: Wine with its 32-bit half, an X server and
# its tools, ctest, python3 (disk tests) with pefile (the head's import table, the identity
# test), icoutils (the identity test), locales (the German session), ImageMagick (screenshots),
# e2fsprogs, openssl and osslsigncode (signing tests), NSIS (benchmark peer), time (peak memory).
packages=(wine wine32:i386 xvfb x11-utils xauth cmake python3 python3-pefile icoutils locales
          imagemagick e2fsprogs openssl osslsigncode nsis time procps)

. "$here/chroot-lib.sh"

# A root made before a package joined the list gets what is missing, once: .sfx-ready holds the
# list it was completed with. Under a lock, since runs of the same root may start together.
top_up() {
  [ "$(cat "$root/.sfx-ready")" = "${packages[*]}" ] && return 0
  exec 9>"$root.lock"
  flock 9
  if [ "$(cat "$root/.sfx-ready")" != "${packages[*]}" ]; then
    echo "debian13: installing what the package list gained since the root was made" >&2
    sfx_chroot "$root" "" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
      DEBIAN_FRONTEND=noninteractive /bin/bash -c "apt-get update -qq &&
        apt-get install -y -qq --no-install-recommends ${packages[*]} >/dev/null" \
      >>"$root.log" 2>&1 || { echo "debian13: apt failed, see $root.log" >&2; exit 1; }
    echo "${packages[*]}" >"$root/.sfx-ready"
  fi
  exec 9>&-
}

setup() {
  [ -f "$root/.sfx-ready" ] && { top_up; return 0; }
  echo "debian13: debootstrap trixie into $root (a few minutes, once)" >&2
  sfx_debootstrap trixie "$root" "$root.log" \
    || { echo "debian13: debootstrap failed, see $root.log" >&2; exit 1; }
  sfx_chroot "$root" "" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive /bin/bash -c "dpkg --add-architecture i386 &&
      apt-get update -qq && apt-get install -y -qq --no-install-recommends ${packages[*]} >/dev/null" \
    >>"$root.log" 2>&1 || { echo "debian13: apt failed, see $root.log" >&2; exit 1; }
  echo "${packages[*]}" >"$root/.sfx-ready"
}

run() {
  setup
  # The test lists of a build tree include the GoogleTest module of the CMake that made it, by
  # its absolute path: the module folders that the build trees name are lent to the root.
  local status=0 modules
  modules=$(sed -n 's/^CMAKE_ROOT:INTERNAL=//p' "$project"/build/*/CMakeCache.txt 2>/dev/null | sort -u |
    while read -r m; do [ -d "$m" ] && echo "$m"; done | tr '\n' ' ')
  sfx_chroot "$root" "$project $modules" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 ${SFX_DISPLAY:+SFX_DISPLAY=$SFX_DISPLAY} \
    WINEPREFIX="${SFX_DEBIAN13_PREFIX:-$project/build/wineprefix-debian13}" \
    /bin/bash -c 'cd "$0" && exec "$@"' "$project" "$@" || status=$?
  return $status
}

[ "$(id -u)" = 0 ] || { echo "debian13: needs root" >&2; exit 1; }
case "${1:-}" in
  setup) setup ;;
  run) shift; [ $# -gt 0 ] || { echo "usage: $0 run CMD [ARGS...]" >&2; exit 2; }; run "$@" ;;
  remove) sfx_unmount_root "$root"; rm -rf "$root" "$root.tmp" ;;
  *) echo "usage: $0 setup | run CMD [ARGS...] | remove" >&2; exit 2 ;;
esac
