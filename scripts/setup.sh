#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12, as root.
# Idempotent: returns within a second or two when everything is present.
set -euo pipefail

pkgs=(cmake make ninja-build g++ clang libclang-rt-14-dev googletest
      mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
      wine wine32 xvfb x11-utils imagemagick python3 python3-pefile osslsigncode hyperfine makeself
      libfaketime e2fsprogs locales openssl nsis
      man-db groff-base bsdextrautils dpkg-dev file lintian debootstrap icoutils wixl)

missing=()
for p in "${pkgs[@]}"; do
  # wine32 is an i386 package; dpkg-query needs the architecture qualifier for it
  q=$p; [ "$p" = wine32 ] && q=wine32:i386
  dpkg-query -W -f='${Status}' "$q" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  missing+=(wine32)
fi
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "setup: missing packages (${missing[*]}); run this script as root" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# wine in Debian 12 lives outside PATH for some tools; make sure `wine` is callable
command -v wine >/dev/null || { echo "setup: wine not on PATH after install" >&2; exit 1; }
exit 0
