#!/usr/bin/env bash
# with-wine.sh CMD [ARGS...]: runs CMD with its own Xvfb display and a persistent wineserver on
# the build's Wine prefix, and stops both when CMD ends, pass or fail. Exits with CMD's status.
#
# Environment (all optional):
#   WINEPREFIX   prefix to use (default: build/wineprefix beside this script's project)
#   SFX_DISPLAY  X display number to start Xvfb on (default: the first free one from
#                SFX_DISPLAY_FROM, itself 90 by default, up to 50 above it)
#   LANG         Wine takes the Windows system language, code page and decimal separator from
#                the LANG of the process that starts it; the default here is C.UTF-8 (English).
#
# Every prefix is a 32-bit one (WINEARCH=win32): without it, a host that also has wine64 makes
# 64-bit prefixes, which a Wine with only its 32-bit half (Debian 13's root here) cannot use.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win32
# No Mono or Gecko install prompts in a fresh prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export LANG=${LANG:-C.UTF-8}
mkdir -p "$WINEPREFIX"

# A display is taken when its lock or socket file exists, or its abstract socket: the abstract
# socket names are shared with every root on this machine (chroots have a /tmp of their own), and
# a client that asks for a display taken there reaches that other server.
display_taken() {
  [ -e "/tmp/.X$1-lock" ] || [ -e "/tmp/.X11-unix/X$1" ] ||
    grep -q " @/tmp/.X11-unix/X$1\$" /proc/net/unix 2>/dev/null
}
display=${SFX_DISPLAY:-}
if [ -n "$display" ] && grep -q " @/tmp/.X11-unix/X$display\$" /proc/net/unix 2>/dev/null; then
  echo "with-wine: display :$display is taken by another X server" >&2
  exit 1
fi
from=${SFX_DISPLAY_FROM:-90}
last=$((from + 50))

cleanup() {
  wineserver -k >/dev/null 2>&1
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" >/dev/null 2>&1 && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Starts Xvfb on :$display; true when it answers and still runs then (otherwise another server
# answered: without an X server Wine makes no windows at all, and every message box returns at
# once).
start_xvfb() {
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$display"
  local ready=
  for _ in $(seq 1 50); do
    kill -0 "$xvfb_pid" 2>/dev/null || break
    if [ -e "/tmp/.X11-unix/X$display" ] && xdpyinfo >/dev/null 2>&1; then ready=1; break; fi
    sleep 0.1
  done
  sleep 0.2
  [ -n "$ready" ] && kill -0 "$xvfb_pid" 2>/dev/null && return 0
  kill "$xvfb_pid" >/dev/null 2>&1
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
  return 1
}

if [ -n "$display" ]; then
  start_xvfb || { echo "with-wine: Xvfb could not start on display :$display" >&2; exit 1; }
else
  # The first free display from SFX_DISPLAY_FROM. Sessions started at the same moment (tests
  # that run a Wine session of their own, side by side) can pick the same one; the one whose Xvfb
  # loses it takes the next free one.
  n=$from
  until [ "$n" -gt "$last" ]; do
    if ! display_taken "$n"; then
      display=$n
      start_xvfb && break
      display=
    fi
    n=$((n + 1))
  done
  [ -n "$display" ] || { echo "with-wine: no X display could be started from :$from to :$last" >&2; exit 1; }
fi

# The first Wine process starts Wine's background services; a captured call that does so can
# hang, so the prefix is made (or refreshed) here with every stream detached.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 </dev/null
fi
wineserver -p >/dev/null 2>&1 </dev/null
# Wine quirk: with no window manager on the display, Wine waits up to 2 s for a "managed" window
# to be withdrawn each time one is hidden or destroyed (the progress window, every message box).
# Unmanaged windows are placed exactly where the program asks and go at once.
if ! grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null
fi
# Wine 10 quirk: the desktop process (explorer.exe /desktop) ends a second or so after the last
# Wine program, and a program that shows a window while it ends can die of an X error (BadWindow
# on X_UnmapWindow, exit code 1), leaving its files behind. A program that lasts the whole
# session (ping, a console program without windows) keeps the desktop up. It starts before any
# other: one that starts while the desktop ends leaves Wine 8 without a desktop for the session,
# where no window can be made and every message box returns at once.
wine ping -n 1000000 127.0.0.1 >/dev/null 2>&1 </dev/null &
wine cmd /c exit 0 >/dev/null 2>&1 </dev/null

"$@"
