#!/usr/bin/env bash
# run-in-language.sh LOCALE CHARMAP DIR CMD [ARGS...]
# Runs CMD in a Wine session of its own whose Windows system language is LOCALE's (for example
# de_DE with UTF-8): its own prefix (DIR/TAG/prefix), Xvfb display and wineserver, started through
# scripts/with-wine.sh. Exits with CMD's status, or 77 (skipped) when the locale cannot be made.
#
# TAG names the Wine and the C library of this session: the same build tree is tested under more
# than one Wine (each in its own Debian root), a prefix that one Wine made or upgraded is unfit
# for another, and a locale compiled by one glibc is refused by another.
#
# Wine takes the system language from the glibc locale of the process that starts it, and falls
# back to English when that locale does not exist. Only C.UTF-8 is usually generated, so the
# locale is compiled here with localedef (from the locales package's sources) into DIR/locale and
# found through LOCPATH; nothing outside DIR is changed.
set -u
if [ $# -lt 4 ]; then
  echo "usage: $0 LOCALE CHARMAP DIR CMD [ARGS...]" >&2
  exit 2
fi
locale=$1 charmap=$2 dir=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
name="$locale.$charmap"
tag="$(wine --version 2>/dev/null)-glibc$(getconf GNU_LIBC_VERSION 2>/dev/null | awk '{print $2}')"
dir="$dir/${tag//[^A-Za-z0-9.-]/_}"

mkdir -p "$dir/locale"
if [ ! -e "$dir/locale/$name/LC_CTYPE" ]; then
  if ! command -v localedef >/dev/null || [ ! -e "/usr/share/i18n/locales/$locale" ]; then
    echo "run-in-language: cannot make the locale $name (localedef or its sources missing)" >&2
    exit 77
  fi
  # localedef warns about harmless details of some sources and still writes the locale.
  localedef -i "$locale" -f "$charmap" "$dir/locale/$name" >/dev/null 2>&1
  if [ ! -e "$dir/locale/$name/LC_CTYPE" ]; then
    echo "run-in-language: localedef could not make $name" >&2
    exit 77
  fi
fi

# A display of its own, apart from the session this test itself may run in: with-wine.sh takes
# the first free one above that session's display (so a session given SFX_DISPLAY keeps to the
# numbers just above it), or from 150 outside a session.
unset SFX_DISPLAY
session=${DISPLAY#:}
session=${session%%.*}
if [[ "$session" =~ ^[0-9]+$ ]]; then
  export SFX_DISPLAY_FROM=$((session + 1))
else
  export SFX_DISPLAY_FROM=150
fi

export LOCPATH="$dir/locale" LANG="$name" LC_ALL="$name"
export WINEPREFIX="$dir/prefix"
exec "$root/scripts/with-wine.sh" "$@"
